// run() of the LV2 instance, called through lilv on a thread of ours, must not allocate, lock or
// make a system call. The realtime watch counts allocations and locks (its replacements are exported,
// so the dlopen'ed module calls them); system calls of the audio thread are trapped by a seccomp
// filter on that thread alone and counted.
#include "Lv2Host.h"
#include "tests/support/RealtimeWatch.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <mutex>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <thread>
#include <ucontext.h>
#include <unistd.h>

namespace {

std::atomic<bool> countingSystemCalls{false};
std::atomic<int> systemCalls{0};
std::atomic<long> lastSystemCall{-1};

// A trapped system call does not happen: it is counted and returns ENOSYS.
void onTrappedSystemCall(int, siginfo_t* info, void* context) {
    if (countingSystemCalls.load(std::memory_order_relaxed)) {
        systemCalls.fetch_add(1, std::memory_order_relaxed);
        lastSystemCall.store(info->si_syscall, std::memory_order_relaxed);
    }
    static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RAX] = -ENOSYS;
}

// From here on, every system call of the calling thread but those its own exit needs is trapped.
bool trapSystemCallsOfThisThread() {
    struct sigaction action {};
    action.sa_sigaction = onTrappedSystemCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    const unsigned allowed[] = {SYS_exit,    SYS_exit_group, SYS_rt_sigreturn, SYS_rt_sigprocmask, SYS_futex,
                                SYS_madvise, SYS_munmap,     SYS_rseq,         SYS_set_robust_list};
    std::vector<sock_filter> program = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
    for (unsigned call : allowed) {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1));
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP));
    sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    return syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
}

// What a watched run did.
struct WatchedRun {
    bool trapped = false;  // whether system calls were trapped (not under the sanitizers)
    int allocations = 0;
    int locks = 0;
};

// Runs body on a fresh thread that is watched for allocations, locks and (except under the
// sanitizers) system calls.
template <class Body>
WatchedRun runWatched(Body body) {
    WatchedRun run;
    std::thread thread([&] {
        systemCalls = 0;
        const bool trapping = lv2test::kSanitized || trapSystemCallsOfThisThread();
        if (!trapping) return;
        run.trapped = true;
        testsupport::RealtimeWatch watch;
        countingSystemCalls = true;
        body();
        countingSystemCalls = false;
        watch.stop();
        run.allocations = watch.allocations();
        run.locks = watch.locks();
    });
    thread.join();
    return run;
}

}  // namespace

TEST(Lv2RealtimeWatch, SeesAllocationsLocksAndSystemCalls) {
    std::mutex mutex;
    void* block = nullptr;
    const WatchedRun run = runWatched([&] {
        block = ::operator new(sizeof(int));  // called directly: a new-expression may be optimised away
        std::lock_guard lock(mutex);
        syscall(SYS_getpid);
    });
    ASSERT_TRUE(run.trapped);
    ::operator delete(block);
    EXPECT_EQ(run.allocations, 1);
    EXPECT_EQ(run.locks, 1);
    if (!lv2test::kSanitized) {
        EXPECT_EQ(systemCalls.load(), 1);
        EXPECT_EQ(lastSystemCall.load(), SYS_getpid);
    }
}

// Blocks of the size the host announced and longer, with every kind of parameter moving between
// blocks, the host bypass toggling, and the UI sending its state and asking for the latest.
TEST(Lv2Realtime, RunNeitherAllocatesNorLocksNorCallsTheSystem) {
    constexpr int kMaxBlock = 512;
    lv2test::UridMap& map = lv2test::World::get().map();
    const int32_t maxBlock = kMaxBlock;
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, map.map(LV2_BUF_SIZE__maxBlockLength), sizeof maxBlock, map.map(LV2_ATOM__Int),
         &maxBlock},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    auto instance = lv2test::Instance::create(48000.0, 4 * kMaxBlock, {&optionsFeature});
    ASSERT_TRUE(instance);
    for (int c = 0; c < 2; ++c)
        for (size_t i = 0; i < instance->audioIn(c).size(); ++i) {
            instance->audioIn(c)[i] = 0.5f * static_cast<float>((i % 97) / 48.0 - 1.0);
            instance->keyIn(c)[i] = 0.9f * static_cast<float>((i % 211) / 105.0 - 1.0);
        }
    instance->run(kMaxBlock);  // the first block applies every port

    // The settings exchange with a UI: its state now and then, and requests for the latest.
    lv2test::Instance::Property state = instance->save();
    ASSERT_FALSE(state.bytes.empty());
    const std::vector<uint8_t> request;

    const char* const moving[] = {"drive",          "ratio",      "attack",      "left_bypass",  "order", "bypass",
                                  "auto_gain",      "left_model", "kr_xt_ratio", "kr_xt_warmth", "mix",   "kr_2b_mode",
                                  "peak_reduction", "input",      "output",      "key"};
    const WatchedRun run = runWatched([&] {
        for (int block = 0; block < 300; ++block) {
            for (const char* symbol : moving)
                instance->control(symbol) = static_cast<float>((block / 7 + symbol[0]) % 5);
            instance->control("enabled") = block % 50 < 45 ? 1.0f : 0.0f;
            if (block % 10 == 3)
                instance->sendChunk(state.bytes);
            else if (block % 10 == 7)
                instance->sendChunk(request);
            instance->run(block % 10 == 0 ? 3 * kMaxBlock : kMaxBlock - block % 64);
        }
    });
    ASSERT_TRUE(run.trapped);
    EXPECT_EQ(run.allocations, 0);
    EXPECT_EQ(run.locks, 0);
    EXPECT_EQ(systemCalls.load(), 0) << "last system call " << lastSystemCall.load();
}
