Note: Setup Terminal with test-defaults
Note: UTF-8 is not enabled
Send: <27> [ 0 c 
Wait: 1
Read: <27> [ ? 6 5 ; 1 ; 3 ; 4 ; 7 ; 9 ; 1 8 ; 2 1 ; 2 2 ; 2 9 ; 5 2 ; 9 0 ; 3 1 4 c 
Done: 1
Send: <27> P $ q " p <27> \ 
Wait: 2
Read: <27> P 1 $ r 6 5 ; 1 " p <27> \ 
Done: 2
Send: <27> [ > c 
Wait: 3
Read: <27> [ > 6 5 ; 8 0 0 ; 0 c 
Done: 3
Send: <27> [ 1 ; 7 ; 0 , | 
Note: Max Operating Level: 5
Note: Cur Operating Level: 5
Note: Derived terminal-id: 525
Note: set_level(5)
Note: ...set_level(5) in=7, out=7, fsm=7
Send: <27> [ ? 1 l 
Send: <27> [ ? 3 l 
Send: <27> [ ? 4 l 
Send: <27> [ ? 5 l 
Send: <27> [ ? 6 l 
Send: <27> [ ? 7 h 
Send: <27> [ ? 8 l 
Send: <27> [ ? 4 0 h 
Send: <27> [ ? 4 5 l 
Send: <27> [ r 
Send: <27> [ 0 m 
Text: VT100 test program, version 2.7
Text:  (20241208)
Text: Line speed 38400bd 
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test of cursor movements
Text:           2. Test of screen features
Text:           3. Test of character sets
Text:           4. Test of double-sized characters
Text:           5. Test of keyboard
Text:           6. Test of terminal reports
Text:           7. Test of VT52 mode
Text:           8. Test of VT102 features (Insert/Delete Char/Line)
Text:           9. Test of known bugs
Text:           10. Test of reset and self-test
Text:           11. Test non-VT100 (e.g., VT220, XTERM) terminals
Text:           12. Modify test-parameters
Text: 
Text:           Enter choice number (0 - 12): 
Read: 1 1 
Note: choice 11: Test non-VT100 (e.g., VT220, XTERM) terminals
Text: Menu 11: 
Text: Non-VT100 Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test of VT220 features
Text:           2. Test of VT320 features
Text:           3. Test of VT420 features
Text:           4. Test of VT520 features
Text:           5. Test ISO-6429 cursor-movement
Text:           6. Test ISO-6429 colors
Text:           7. Test other ISO-6429 features
Text:           8. Test XTERM special features
Text: 
Text:           Enter choice number (0 - 8): 
Read: 4 
Note: choice 11.4: Test of VT520 features
Text: Menu 11.4: 
Text: VT520 Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test VT420 features
Text:           2. Test cursor-movement
Text:           3* Test editing sequences
Text:           4* Test keyboard-control
Text:           5. Test reporting functions
Text:           6. Test screen-display functions
Text: 
Text:           Enter choice number (0 - 6): 
Read: * 
Note: Selecting all choices
Note: choice 11.4.1: Test VT420 features
Text: Menu 11.4.1: 
Text: VT420 Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test VT320 features
Text:           2. Test cursor-movement
Text:           3. Test editing sequences
Text:           4. Test keyboard-control
Text:           5* Test macro-definition (DECDMAC)
Text:           6. Test rectangular area functions
Text:           7. Test reporting functions
Text:           8. Test screen-display functions
Text: 
Text:           Enter choice number (0 - 8): 
Read: 0 
Note: choice 11.4.2: Test cursor-movement
Text: Menu 11.4.2: 
Text: VT520 Cursor-Movement
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test VT420 features
Text:           2. Enable DECOM (origin mode)
Text:           3. Enable DECLRMM (left/right mode)
Text:           4. Top/Bottom margins are reset
Text:           5. Left/right margins are reset
Text:           6. Do not color test-regions (xterm)
Text:           7. Test Character-Position-Absolute (HPA)
Text:           8. Test Cursor-Back-Tab (CBT)
Text:           9. Test Cursor-Character-Absolute (CHA)
Text:           10. Test Cursor-Horizontal-Index (CHT)
Text:           11. Test Horizontal-Position-Relative (HPR)
Text:           12. Test Line-Position-Absolute (VPA)
Text:           13. Test Next-Line (CNL)
Text:           14. Test Previous-Line (CPL)
Text: 
Text:           Enter choice number (0 - 15): 
Read: 0 
Note: choice 11.4.3: Test editing sequences
Text: Sorry, test not implemented:

  Test editing sequencesData: P u s h <32> < R E T U R N > 
Read: 
Note: choice 11.4.4: Test keyboard-control
Text: Sorry, test not implemented:

  Test keyboard-controlData: P u s h <32> < R E T U R N > 
Read: 
Note: choice 11.4.5: Test reporting functions
Text: Menu 11.4.5: 
Text: VT520 Reports
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test VT420 features
Text:           2. Test Presentation State Reports
Text:           3. Test Device Status Reports (DSR)
Text: 
Text:           Enter choice number (0 - 3): 
Read: 0 
Note: choice 11.4.6: Test screen-display functions
Text: Menu 11.4.6: 
Text: VT520 Screen-Display Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test No Clear on Column Change (DECNCSM)
Text:           2. Test Set Cursor Style (DECSCUSR)
Text:           3. Test Alternate Text Color (DECATC)
Text: 
Text:           Enter choice number (0 - 3): 
Read: 0 
Text: Menu 11.4: 
Text: VT520 Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test VT420 features
Text:           2. Test cursor-movement
Text:           3* Test editing sequences
Text:           4* Test keyboard-control
Text:           5. Test reporting functions
Text:           6. Test screen-display functions
Text: 
Text:           Enter choice number (0 - 6): 
Read: 0 
Text: Menu 11: 
Text: Non-VT100 Tests
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test of VT220 features
Text:           2. Test of VT320 features
Text:           3. Test of VT420 features
Text:           4. Test of VT520 features
Text:           5. Test ISO-6429 cursor-movement
Text:           6. Test ISO-6429 colors
Text:           7. Test other ISO-6429 features
Text:           8. Test XTERM special features
Text: 
Text:           Enter choice number (0 - 8): 
Read: 0 
Text: VT100 test program, version 2.7
Text:  (20241208)
Text: Line speed 38400bd 
Text: Choose test type:
Text: 
Text:           0. Exit
Text:           1. Test of cursor movements
Text:           2. Test of screen features
Text:           3. Test of character sets
Text:           4. Test of double-sized characters
Text:           5. Test of keyboard
Text:           6. Test of terminal reports
Text:           7. Test of VT52 mode
Text:           8. Test of VT102 features (Insert/Delete Char/Line)
Text:           9. Test of known bugs
Text:           10. Test of reset and self-test
Text:           11. Test non-VT100 (e.g., VT220, XTERM) terminals
Text:           12. Modify test-parameters
Text: 
Text:           Enter choice number (0 - 12): 
Read: 0 
Note: Cleanup & exit
Note: set_level(5)
Note: ...set_level(5) in=7, out=7, fsm=7
Send: <27> [ ? 1 l 
Send: <27> [ ? 3 l 
Send: <27> [ ? 5 l 
Send: <27> [ ? 6 l 
Send: <27> [ ? 7 h 
Send: <27> [ ? 8 h 
Send: <27> [ r 
Send: <27> [ 0 m 
Text: That's all, folks!
Text: 


