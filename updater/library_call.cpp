#include "updater/library_call.h"

#include "updater/worker/link.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "updater/updater.h"

namespace {

constexpr size_t kStubSize = 16;
constexpr size_t kStubArea = 0x100000;  // room for 65536 stubs
constexpr size_t kFaultStackSize = 64 * 1024;
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

struct ActiveCall {
    sigjmp_buf jump;
    LibraryCallResult::End end = LibraryCallResult::End::Returned;
    std::string reason;
};

// The library call in progress. Services and fault handlers are entered from
// the library's code, which carries no context of ours, so they find the call
// to end here.
ActiveCall* gActiveCall = nullptr;

// Nothing with a destructor may be alive in the frames this jumps over.
[[noreturn]] void EndActiveCall(LibraryCallResult::End end, const char* reason) {
    gActiveCall->end = end;
    gActiveCall->reason = reason;
    siglongjmp(gActiveCall->jump, 1);
}

void OnFault(int signal) {
    if (gActiveCall != nullptr) {
        char text[64];
        std::snprintf(text, sizeof(text), "signal %d, %s", signal, strsignal(signal));
        EndActiveCall(LibraryCallResult::End::Faulted, text);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// Fault handlers on a stack of their own (a fault may come from an
// overflowing stack), installed for the length of one library call.
class FaultHandlers {
public:
    FaultHandlers() : stack_(kFaultStackSize) {
        stack_t alt{};
        alt.ss_sp = stack_.data();
        alt.ss_size = stack_.size();
        ::sigaltstack(&alt, &oldStack_);
        struct sigaction sa {};
        sa.sa_handler = OnFault;
        sa.sa_flags = SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        for (size_t i = 0; i < std::size(kFaultSignals); ++i) ::sigaction(kFaultSignals[i], &sa, &old_[i]);
    }
    ~FaultHandlers() {
        for (size_t i = 0; i < std::size(kFaultSignals); ++i) ::sigaction(kFaultSignals[i], &old_[i], nullptr);
        ::sigaltstack(&oldStack_, nullptr);
    }
    FaultHandlers(const FaultHandlers&) = delete;
    FaultHandlers& operator=(const FaultHandlers&) = delete;

private:
    std::vector<uint8_t> stack_;
    stack_t oldStack_{};
    struct sigaction old_[std::size(kFaultSignals)]{};
};

}  // namespace

std::string LibraryCallResult::Describe() const {
    switch (end) {
        case End::Returned: return "returned " + std::to_string(value);
        case End::Refused: return "stopped in " + reason;
        case End::Faulted: return "crashed (" + reason + ")";
    }
    return {};
}

void end_process(int status) {
    BeforeOtherOutput();
    std::fflush(stdout);
    // In the worker the supervisor hears of it and ends the run with it.
    if (worker::Attached()) worker::StagesEnded(status);
    std::exit(status);
}

void RefuseService(const char* name) {
    BeforeOtherOutput();
    std::printf("not support %s\n", name);
    StopLibraryCall(name);
}

void StopLibraryCall(const char* what) {
    std::fflush(stdout);
    if (gActiveCall != nullptr) EndActiveCall(LibraryCallResult::End::Refused, what);
    end_process(1);
}

void EndProcessForLibrary(uint32_t status) {
    if (gActiveCall != nullptr) {
        char text[48];
        std::snprintf(text, sizeof(text), "TerminateProcess (status %u)", status);
        EndActiveCall(LibraryCallResult::End::Refused, text);
    }
    end_process(static_cast<int>(status));
}

LibraryCallResult CallLibrary(void* fn, uint32_t a1, uint32_t a2, uint32_t a3) {
    // On the heap: what the jump back changes must not be a local of this frame.
    const auto call = std::make_unique<ActiveCall>();
    ActiveCall* const outer = gActiveCall;
    FaultHandlers handlers;
    if (sigsetjmp(call->jump, 1) != 0) {
        gActiveCall = outer;
        LibraryCallResult ended;
        ended.end = call->end;
        ended.reason = call->reason;
        return ended;
    }
    gActiveCall = call.get();
    const uint32_t value = call_library3(fn, a1, a2, a3);
    gActiveCall = outer;
    LibraryCallResult done;
    done.value = value;
    return done;
}

#if defined(__i386__)
// call_library3(fn, a1, a2, a3): pushes the three words on a 16-byte aligned
// stack, calls fn, and restores the stack pointer from the frame, so it does
// not matter whether fn removed its arguments. The callee-saved registers are
// saved too, in case the library does not keep them.
asm(R"(
    .text
    .globl call_library3_impl
    .type call_library3_impl, @function
call_library3_impl:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 8(%ebp), %eax
    andl $-16, %esp
    subl $4, %esp
    pushl 20(%ebp)
    pushl 16(%ebp)
    pushl 12(%ebp)
    call *%eax
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
    .size call_library3_impl, .-call_library3_impl
)");
extern "C" __attribute__((cdecl)) uint32_t call_library3_impl(void* fn, uint32_t a1, uint32_t a2, uint32_t a3);

uint32_t call_library3(void* fn, uint32_t a1, uint32_t a2, uint32_t a3) {
    std::fflush(stdout);
    return call_library3_impl(fn, a1, a2, a3);
}

// Entered from a stub with the import's name as its only argument.
extern "C" __attribute__((cdecl, force_align_arg_pointer, noreturn, used)) void tarnflash_unbound_import(
    const char* name) {
    RefuseService(name);
}

uint32_t ImportStubs::Add(const std::string& name) {
    if (!code_.ok()) code_ = Mapping::Anonymous(kStubArea, PROT_READ | PROT_WRITE | PROT_EXEC);
    if (!code_.ok() || (used_ + 1) * kStubSize > code_.size()) return 0;
    const std::string& kept = names_.emplace_back(name);
    const auto text = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(kept.c_str()));
    const auto handler = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&tarnflash_unbound_import));
    uint8_t* stub = code_.get() + used_ * kStubSize;
    // push name; mov eax, handler; call eax; ud2
    const uint8_t code[kStubSize] = {0x68,
                                     uint8_t(text),
                                     uint8_t(text >> 8),
                                     uint8_t(text >> 16),
                                     uint8_t(text >> 24),
                                     0xB8,
                                     uint8_t(handler),
                                     uint8_t(handler >> 8),
                                     uint8_t(handler >> 16),
                                     uint8_t(handler >> 24),
                                     0xFF,
                                     0xD0,
                                     0x0F,
                                     0x0B,
                                     0xCC,
                                     0xCC};
    std::memcpy(stub, code, sizeof(code));
    ++used_;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stub));
}
#else
// Other builds cannot run 32-bit library code.
uint32_t call_library3(void*, uint32_t, uint32_t, uint32_t) { return 0xFFFFFFFFu; }
uint32_t ImportStubs::Add(const std::string&) { return 0; }
#endif

void ImportStubs::Clear() {
    code_.Reset();
    names_.clear();
    used_ = 0;
}
