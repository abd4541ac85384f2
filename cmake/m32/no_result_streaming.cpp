// The 32-bit tests never stream their results to a socket
// (--gtest_stream_result_to), so GoogleTest's resolver calls get these
// stand-ins: linking glibc's resolver into a static program only earns a
// warning that it needs the shared libraries at run time.
#include <netdb.h>

extern "C" int getaddrinfo(const char*, const char*, const struct addrinfo*, struct addrinfo** result) {
    *result = nullptr;
    return EAI_SERVICE;
}

extern "C" void freeaddrinfo(struct addrinfo*) {}
