# A stand-in for esctest: takes its options and writes a verdict in esctest's form to its log.
import escargs

escargs.args = escargs.parser.parse_args()
with open(escargs.args.logfile, "w") as log:
    log.write("*** 2 tests passed, 0 known bugs, 1 TEST FAILED ***\n")
    log.write("Failing tests:\n")
    log.write("FixtureTests.test_fails\n")
