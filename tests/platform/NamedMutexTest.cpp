/*
 * Checks named mutexes across threads and forked processes: who creates one, who may release it
 * and when it ceases to exist. The fixture points KILN_MUTEX_DIR at a new temporary directory
 * before a test forks, so parent and children meet in the same place. A second process is driven
 * in lock step, one command byte out and one reply byte back, and the reply proves that the step
 * is done before the test goes on. The process race sends all its open commands before it reads a
 * reply, so that the creates can overlap.
 */
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Platform::CloseNamedMutex;
using Platform::CreateNamedMutex;
using Platform::MutexError;
using Platform::ReleaseNamedMutex;

// Another process with its own handle of a named mutex, driven by one-letter commands over
// pipes: 'o' creates or opens (answers the error as a digit), 'r' releases ('1' or '0'),
// 'c' closes ('k'). It keeps none of this process's descriptors, so only its own handle is
// shared with us.
class MutexChild {
public:
    MutexChild(const std::string& name, bool initialOwner) {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            // The pipes live on as descriptors 0 and 1, so everything from 3 up can go. A kept
            // copy of a command pipe's write end, this child's or an earlier child's, would hide
            // the end of file that ends Serve, and the parent would then wait forever in Reap.
            close_range(3, ~0U, 0);
            Serve(name, initialOwner);
        }
        // The parent gives up the child's ends. If it kept the reply pipe's write end, Receive
        // would block after the child's death instead of seeing end of file.
        close(toChild[0]);
        close(fromChild[1]);
        commands_ = toChild[1];
        replies_ = fromChild[0];
    }
    ~MutexChild() {
        // The command pipe must close before Reap: its end of file is what makes an idle child
        // leave its loop and exit, and waitpid blocks until then.
        if (commands_ >= 0) close(commands_);
        if (replies_ >= 0) close(replies_);
        Reap();
    }

    // False when a pipe or the fork failed, and again after Kill, since pid_ is then -1.
    bool Started() const { return pid_ > 0; }
    // ASSERT_EQ returns from the function on failure, which works only in a void one. Command
    // therefore still goes on to Receive after a failed write.
    void Send(char command) { ASSERT_EQ(write(commands_, &command, 1), 1); }
    char Receive() {
        char reply = '?';
        // '?' stands for end of file or a read error. Through AsError it becomes 63 - 48 = 15,
        // which is not one of the digits a child answers with.
        return read(replies_, &reply, 1) == 1 ? reply : '?';
    }
    char Command(char command) {
        Send(command);
        return Receive();
    }
    static MutexError AsError(char reply) { return static_cast<MutexError>(reply - '0'); }
    MutexError Open() { return AsError(Command('o')); }
    void Kill() {
        // SIGKILL cannot be caught, so the child runs no release or close of its own. Reap then
        // waits until the process is gone, so the test's next create does not race with its end,
        // and the destructor finds nothing left to reap.
        if (pid_ > 0) kill(pid_, SIGKILL);
        Reap();
    }

private:
    [[noreturn]] static void Serve(const std::string& name, bool initialOwner) {
        void* handle = nullptr;
        char command;
        // Every byte read gets exactly one reply, which keeps the two sides in step; an unknown
        // command answers 'k' like a close.
        while (read(0, &command, 1) == 1) {
            char reply = 'k';
            if (command == 'o') {
                // The child keeps one handle at a time, so a test must send 'c' before it sends a
                // second 'o'.
                const auto result = CreateNamedMutex(name, initialOwner);
                handle = result.handle;
                reply = static_cast<char>('0' + static_cast<int>(result.error));
            } else if (command == 'r') {
                reply = ReleaseNamedMutex(handle) ? '1' : '0';
            } else if (command == 'c') {
                CloseNamedMutex(handle);
                handle = nullptr;
            }
            if (write(1, &reply, 1) != 1) break;
        }
        // _exit skips the exit handlers and the flushing of stdio buffers copied from the parent,
        // which could print the parent's pending output a second time.
        _exit(0);
    }
    void Reap() {
        // The guard matters because waitpid with -1 would wait for any child, such as one that
        // belongs to another MutexChild.
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    pid_t pid_ = -1;
    int commands_ = -1;
    int replies_ = -1;
};

class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the six X's in place, so it needs a writable string and not a
        // literal.
        std::string pattern = (fs::temp_directory_path() / "kiln-mutex-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        directory_ = root_ / "locks";  // not there yet: the first create makes it
        setenv("KILN_MUTEX_DIR", directory_.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("KILN_MUTEX_DIR");
        // With an error code the removal does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    fs::path root_;
    fs::path directory_;
    const std::string name_ = "Global\\REZUVA_MUTEX";
};

TEST_F(NamedMutexTest, AnotherProcessSeesTheMutexUntilItsLastHandleCloses) {
    MutexChild owner(name_, true);
    ASSERT_TRUE(owner.Started());
    ASSERT_EQ(owner.Open(), MutexError::None);

    const auto opened = CreateNamedMutex(name_, true);
    EXPECT_EQ(opened.error, MutexError::AlreadyExists);
    ASSERT_NE(opened.handle, nullptr);
    EXPECT_FALSE(ReleaseNamedMutex(opened.handle));  // an existing mutex brings no ownership

    EXPECT_EQ(owner.Command('r'), '1');
    // Ownership is given up by the first release, so a second one is refused although the handle
    // is still open.
    EXPECT_EQ(owner.Command('r'), '0');
    EXPECT_EQ(owner.Command('c'), 'k');

    // Our own handle keeps it alive, for us and for other processes.
    const auto again = CreateNamedMutex(name_, true);
    EXPECT_EQ(again.error, MutexError::AlreadyExists);
    EXPECT_FALSE(ReleaseNamedMutex(again.handle));
    CloseNamedMutex(again.handle);
    MutexChild other(name_, true);
    ASSERT_TRUE(other.Started());
    EXPECT_EQ(other.Open(), MutexError::AlreadyExists);
    EXPECT_EQ(other.Command('r'), '0');
    EXPECT_EQ(other.Command('c'), 'k');
    CloseNamedMutex(opened.handle);

    // With the last handle closed the same call creates anew and brings ownership, which the one
    // successful release below proves.
    const auto fresh = CreateNamedMutex(name_, true);
    EXPECT_EQ(fresh.error, MutexError::None);
    EXPECT_TRUE(ReleaseNamedMutex(fresh.handle));
    EXPECT_FALSE(ReleaseNamedMutex(fresh.handle));
    CloseNamedMutex(fresh.handle);
}

TEST_F(NamedMutexTest, AKilledOwnerLeavesNoMutexBehind) {
    MutexChild owner(name_, true);
    ASSERT_TRUE(owner.Started());
    ASSERT_EQ(owner.Open(), MutexError::None);
    const auto probe = CreateNamedMutex(name_, false);
    EXPECT_EQ(probe.error, MutexError::AlreadyExists);
    // Closed before the kill, so that the owner's handle is the last one and its death alone
    // decides the outcome.
    CloseNamedMutex(probe.handle);
    owner.Kill();

    const auto fresh = CreateNamedMutex(name_, true);
    EXPECT_EQ(fresh.error, MutexError::None);
    EXPECT_TRUE(ReleaseNamedMutex(fresh.handle));
    CloseNamedMutex(fresh.handle);
}

TEST_F(NamedMutexTest, HandlesOfOneProcessFollowTheSameRules) {
    const auto first = CreateNamedMutex(name_, true);
    ASSERT_EQ(first.error, MutexError::None);
    const auto second = CreateNamedMutex(name_, true);
    EXPECT_EQ(second.error, MutexError::AlreadyExists);
    // This thread owns the mutex through the first handle, yet the second handle cannot release
    // it: the handle counts as well as the thread.
    EXPECT_FALSE(ReleaseNamedMutex(second.handle));
    CloseNamedMutex(second.handle);
    EXPECT_TRUE(ReleaseNamedMutex(first.handle));
    CloseNamedMutex(first.handle);

    // A new mutex created without asking for ownership has no owner.
    const auto unowned = CreateNamedMutex(name_, false);
    EXPECT_EQ(unowned.error, MutexError::None);
    EXPECT_FALSE(ReleaseNamedMutex(unowned.handle));
    CloseNamedMutex(unowned.handle);

    // An owner that closes without releasing still ends the mutex.
    const auto dropped = CreateNamedMutex(name_, true);
    CloseNamedMutex(dropped.handle);
    const auto fresh = CreateNamedMutex(name_, true);
    EXPECT_EQ(fresh.error, MutexError::None);
    CloseNamedMutex(fresh.handle);
}

TEST_F(NamedMutexTest, BadNamesAndHandlesAreRefused) {
    const auto unnamed = CreateNamedMutex("", true);
    EXPECT_EQ(unnamed.error, MutexError::Other);
    EXPECT_EQ(unnamed.handle, nullptr);
    EXPECT_FALSE(ReleaseNamedMutex(nullptr));
    CloseNamedMutex(nullptr);
}

TEST_F(NamedMutexTest, NamesStayInsideTheSharedDirectory) {
    for (const char* name : {"Global\\REZUVA_MUTEX", "../escape", "a/b/c", "..", "/etc/kiln", "with space"}) {
        SCOPED_TRACE(name);
        const auto result = CreateNamedMutex(name, true);
        EXPECT_EQ(result.error, MutexError::None);
        EXPECT_TRUE(ReleaseNamedMutex(result.handle));
        CloseNamedMutex(result.handle);
    }
    struct stat info;
    // lstat does not follow links, so a symbolic link in the directory's place would fail the
    // check.
    ASSERT_EQ(lstat(directory_.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask keeps the permission, set-id and sticky bits. World-writable lets other users
    // create locks, and the sticky bit stops them from removing each other's files. Under a umask
    // of 022 a plain mkdir would leave 01755, so the exact mode is compared.
    EXPECT_EQ(info.st_mode & 07777, 01777u);
    // The backslash becomes an underscore, and the file outlasts the mutex, whose handle is closed
    // by now.
    EXPECT_TRUE(fs::exists(directory_ / "Global_REZUVA_MUTEX.open"));

    std::vector<std::string> outside;
    // The walk starts below root_, so it meets the lock directory itself, the one entry expected
    // in the list. A file beside it, or a subdirectory made from a slash in a name, would be
    // listed too.
    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        if (entry.path().parent_path() != directory_ || !entry.is_regular_file()) {
            outside.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(outside, std::vector<std::string>{directory_.string()});
}

TEST_F(NamedMutexTest, PlantedLinksAndPipesAreRefused) {
    ASSERT_TRUE(fs::create_directory(directory_));
    const fs::path target = root_ / "target";
    std::ofstream(target) << "keep";
    fs::create_symlink(target, directory_ / "planted.open");
    // Opening a pipe can block until the other end is opened, so this entry also shows that the
    // create returns instead of waiting.
    ASSERT_EQ(mkfifo((directory_ / "pipe.open").c_str(), 0600), 0);

    for (const char* name : {"planted", "pipe"}) {
        SCOPED_TRACE(name);
        const auto result = CreateNamedMutex(name, true);
        EXPECT_EQ(result.error, MutexError::Other);
        EXPECT_EQ(result.handle, nullptr);
    }
    std::ifstream kept(target);
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "keep");
}

TEST_F(NamedMutexTest, RacingThreadsCreateOnlyOneMutex) {
    constexpr int kThreads = 8;
    for (int round = 0; round < 50; ++round) {
        std::atomic<bool> go{false};
        std::vector<Platform::MutexCreateResult> results(kThreads);
        // Ints rather than bools: vector<bool> packs its elements into shared words, and threads
        // writing neighbouring ones would race.
        std::vector<int> released(kThreads, 0);
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i) {
            threads.emplace_back([&, i] {
                while (!go.load()) std::this_thread::yield();
                results[i] = CreateNamedMutex(name_, true);
                released[i] = ReleaseNamedMutex(results[i].handle);  // ownership is the thread's
            });
        }
        go = true;
        for (auto& t : threads) t.join();
        int created = 0;
        int owners = 0;
        for (int i = 0; i < kThreads; ++i) {
            ASSERT_NE(results[i].handle, nullptr);
            created += results[i].error == MutexError::None;
            owners += released[i];
        }
        // Handles close only after every thread is joined. Closed earlier, the mutex could end
        // within the round and a late thread would rightly create a second one.
        for (const auto& result : results) CloseNamedMutex(result.handle);
        EXPECT_EQ(created, 1) << "round " << round;
        EXPECT_EQ(owners, 1) << "round " << round;
    }
}

TEST_F(NamedMutexTest, RacingProcessesCreateOnlyOneMutex) {
    constexpr int kProcesses = 6;
    for (int round = 0; round < 5; ++round) {
        std::vector<std::unique_ptr<MutexChild>> children;
        for (int i = 0; i < kProcesses; ++i) {
            children.push_back(std::make_unique<MutexChild>(name_, true));
            ASSERT_TRUE(children.back()->Started());
        }
        // All requests go out before a reply is awaited; Command would make the children take
        // turns.
        for (auto& child : children) child->Send('o');
        int created = 0;
        for (auto& child : children) {
            const MutexError error = MutexChild::AsError(child->Receive());
            EXPECT_TRUE(error == MutexError::None || error == MutexError::AlreadyExists);
            created += error == MutexError::None;
        }
        EXPECT_EQ(created, 1) << "round " << round;
        for (auto& child : children) EXPECT_EQ(child->Command('c'), 'k');
    }
}

}  // namespace

TEST_F(NamedMutexTest, OnlyTheOwningThreadReleases) {
    const auto owned = CreateNamedMutex(name_, true);
    ASSERT_EQ(owned.error, MutexError::None);
    bool releasedElsewhere = true;
    // The join makes the result readable here and leaves the thread as the only difference from
    // the release below. Starting from true, the flag also fails the test if the lambda never sets
    // it.
    std::thread([&] { releasedElsewhere = ReleaseNamedMutex(owned.handle); }).join();
    EXPECT_FALSE(releasedElsewhere);
    EXPECT_TRUE(ReleaseNamedMutex(owned.handle));
    CloseNamedMutex(owned.handle);

    // The thread of a holder takes and gives up ownership whoever asks.
    Platform::MutexThread holder;
    Platform::MutexCreateResult held{nullptr, MutexError::Other};
    std::thread([&] { held = holder.Create(name_, true); }).join();
    ASSERT_EQ(held.error, MutexError::None);
    // This thread did not create the mutex, the holder's did, so the direct release is refused.
    EXPECT_FALSE(ReleaseNamedMutex(held.handle));
    bool released = false;
    std::thread([&] { released = holder.Release(held.handle); }).join();
    EXPECT_TRUE(released);
    holder.Close(held.handle);
    EXPECT_EQ(Platform::ProbeNamedMutex(name_), Platform::MutexProbe::Absent);

    // Stopped, the holder starts a thread again at its next call.
    holder.Stop();
    // The second call checks that stopping a stopped holder does no harm.
    holder.Stop();
    const auto again = holder.Create(name_, true);
    ASSERT_EQ(again.error, MutexError::None);
    EXPECT_TRUE(holder.Release(again.handle));
    holder.Close(again.handle);
}
