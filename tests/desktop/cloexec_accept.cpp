// The demo service runs in the test's own process, which also starts the engine's processes, and
// the engine starts them keeping every descriptor that is not closed on exec. The service's
// library accepts connections without that flag, so a connection accepted just before a start
// went on living in the engine's web process. This definition takes the place of the C
// library's for every caller in the test executable.
#include <sys/socket.h>

extern "C" int accept(int fd, sockaddr* address, socklen_t* length) {
    return ::accept4(fd, address, length, SOCK_CLOEXEC);
}
