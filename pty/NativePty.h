#pragma once

// The pseudo-terminal of this platform: `pty::NativePty`.

#if defined(_WIN32)
    #include <pty/ConPty.h>
#else
    #include <pty/UnixPty.h>
#endif
