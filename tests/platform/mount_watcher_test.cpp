/*
 * Checks the mount watcher in two layers: DiffMountTables and IsBlockDeviceMount on tables built
 * in memory, and MountWatcher itself against the real mountinfo of a shell running in a private
 * mount namespace. The namespace tests mount and unmount through that shell, then pump a Qt event
 * loop until the watcher's callback has recorded the expected changes. The fixture builds the
 * QCoreApplication that loop runs on. The tests skip when the machine allows no such namespace or
 * mount.
 */
#include "platform/mount_watcher.h"

#include "support/temp_dir.h"

#include <sys/sysmacros.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The device is derived from the id (major 8, minor id), so each test mount has its own device
// number. A root of "/" marks a whole file system; any other root marks a folder mount.
MountEntry Mount(unsigned long id, std::string mountPoint, std::string root = "/")
{
    MountEntry entry;
    entry.mountId = id;
    entry.device = makedev(8, static_cast<unsigned int>(id));
    entry.root = std::move(root);
    entry.mountPoint = std::move(mountPoint);
    return entry;
}

// Stands in for the block-device check. Any mount of a file system's own root counts as a volume,
// so tmpfs and these in-memory entries qualify.
bool AnyWholeMount(const MountEntry& mount)
{
    return mount.root == "/";
}

struct DiffCase {
    const char* name;
    std::vector<MountEntry> before;
    std::vector<MountEntry> after;
    std::vector<VolumeChange> expected;
};

TEST(MountWatcher, DiffOfTwoTables)
{
    const MountEntry root = Mount(1, "/");
    const MountEntry stick = Mount(40, "/media/STICK");
    const MountEntry second = Mount(41, "/media/SECOND");
    const MountEntry folder = Mount(42, "/mnt/folder", "/backup");
    // As these cases expect, removals come first, in the old table's order, and then at most one
    // arrival, the first new volume in the new table. A new mount id at an old mount point counts
    // as a removal plus an arrival.
    const std::vector<DiffCase> cases = {
        {"nothing changed", {root, stick}, {root, stick}, {}},
        {"one volume mounted", {root}, {root, stick}, {{VolumeEvent::kArrival, "/media/STICK"}}},
        {"two at once: the first in table order", {root}, {root, second, stick},
         {{VolumeEvent::kArrival, "/media/SECOND"}}},
        {"a folder mount is no volume", {root}, {root, folder, stick}, {{VolumeEvent::kArrival, "/media/STICK"}}},
        {"mounts gone, in table order", {root, second, stick}, {root},
         {{VolumeEvent::kRemoval, "/media/SECOND"}, {VolumeEvent::kRemoval, "/media/STICK"}}},
        {"removal before arrival", {root, stick}, {root, second},
         {{VolumeEvent::kRemoval, "/media/STICK"}, {VolumeEvent::kArrival, "/media/SECOND"}}},
        {"mounted anew at the same place", {root, stick}, {root, Mount(43, "/media/STICK")},
         {{VolumeEvent::kRemoval, "/media/STICK"}, {VolumeEvent::kArrival, "/media/STICK"}}},
    };
    for (const DiffCase& c : cases) {
        EXPECT_EQ(DiffMountTables(c.before, c.after, AnyWholeMount), c.expected) << c.name;
    }
}

TEST(MountWatcher, OnlyWholeFileSystemsOfBlockDevicesAreVolumes)
{
    MountEntry memory = Mount(50, "/run/memory");
    // Even with root "/", this entry must be refused, because its major number 0 marks no block
    // device.
    memory.device = makedev(0, 4000); // an in-memory file system has no block device
    EXPECT_FALSE(IsBlockDeviceMount(memory));
}

TEST(MountWatcher, AnUnreadableTableIsNotWatched)
{
    TempDir dir;
    // A table path that does not exist must leave the watcher reporting that it is not watching.
    MountWatcher watcher([](const VolumeChange&) {}, (dir.path() / "missing").string());
    EXPECT_FALSE(watcher.IsWatching());
}

// A shell in a mount namespace of its own: the mounts it makes are seen by nothing else, and end
// with it. Its commands are written to its input; each answers with its output and exit code.
class NamespaceShell {
public:
    NamespaceShell()
    {
        shell_.setProcessChannelMode(QProcess::MergedChannels);
        // With private propagation, mounts made inside the shell stay out of the test process's
        // namespace.
        shell_.start("unshare", {"--mount", "--propagation", "private", "sh"});
        // Running "true" proves the shell answers from inside the namespace; if unshare fails, no
        // "exit=" line ever comes and started_ stays false.
        started_ = shell_.waitForStarted() && Run("true").ok;
        if (!started_) failure_ = "unshare: " + output_ + shell_.errorString().toStdString();
    }
    ~NamespaceShell()
    {
        // Closing input lets sh reach end of file and exit, which takes its namespace and mounts
        // with it; kill is only the fallback.
        shell_.closeWriteChannel();
        if (!shell_.waitForFinished()) shell_.kill();
    }

    struct Result {
        bool ok;
        std::string output;
    };
    Result Run(const std::string& command)
    {
        output_.clear();
        // The appended echo ends every answer with "exit=<code>", which marks where that command's
        // output stops; "true", for example, yields only "exit=0".
        shell_.write((command + " 2>&1; echo \"exit=$?\"\n").c_str());
        // If the shell goes quiet or exits before the marker arrives, the loop ends and the
        // command counts as failed.
        while (shell_.waitForReadyRead()) {
            while (shell_.canReadLine()) {
                const std::string line = shell_.readLine().trimmed().toStdString();
                if (line.starts_with("exit=")) return {line == "exit=0", output_};
                output_ += line + "\n";
            }
        }
        return {false, output_};
    }

    bool started() const { return started_; }
    const std::string& failure() const { return failure_; }
    // The watcher reads the shell's own table under /proc, so it sees the namespace's mounts
    // rather than the test process's.
    std::string mountInfoPath() const { return "/proc/" + std::to_string(shell_.processId()) + "/mountinfo"; }

private:
    QProcess shell_;
    bool started_ = false;
    std::string output_;
    std::string failure_;
};

struct RealMountCase {
    const char* name;
    const char* mountCommand; // mounts at "$DIR/volume", after $DIR/volume exists
    bool tmpfsCounts;         // the watcher is told to take any whole mount for a volume
};

class MountWatcherInNamespace : public testing::TestWithParam<RealMountCase> {
protected:
    // Runs the event loop until `count` changes were reported, or a generous bound against a hang.
    void WaitForChanges(size_t count)
    {
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        // On timeout the timer wakes the blocking processEvents call and stops being active, so
        // the wait below ends after 20 s even if no change arrives.
        bound.start(20000);
        while (changes_.size() < count && bound.isActive()) loop.processEvents(QEventLoop::WaitForMoreEvents);
    }

    // QCoreApplication keeps using argc and argv for its whole life, so they are static rather
    // than locals.
    static inline int argc_ = 1;
    static inline char name_[] = "test_platform";
    static inline char* argv_[] = {name_, nullptr};
    QCoreApplication app_{argc_, argv_};
    TempDir dir_;
    std::vector<VolumeChange> changes_;
};

TEST_P(MountWatcherInNamespace, ReportsTheArrivalWithItsMountPointThenTheRemoval)
{
    NamespaceShell shell;
    if (!shell.started()) GTEST_SKIP() << "no private mount namespace can be made here: " << shell.failure();
    const std::string folder = dir_.path().string();
    const std::string volume = folder + "/volume";
    // "memory" receives a tmpfs that the block-device check must not report.
    ASSERT_TRUE(shell.Run("mkdir '" + volume + "' '" + folder + "/memory'").ok);

    VolumePredicate isVolume = IsBlockDeviceMount;
    // Tmpfs has no block device, so the Tmpfs case must accept any whole mount to see its volume
    // at all.
    if (GetParam().tmpfsCounts) isVolume = AnyWholeMount;
    MountWatcher watcher([this](const VolumeChange& change) { changes_.push_back(change); }, shell.mountInfoPath(),
                         isVolume);
    ASSERT_TRUE(watcher.IsWatching());

    std::string command = GetParam().mountCommand;
    if (!GetParam().tmpfsCounts) {
        // An in-memory file system mounted first is not taken for the volume.
        ASSERT_TRUE(shell.Run("mount -t tmpfs none '" + folder + "/memory'").ok);
    }
    // DIR names the folder for the parameter's command. A missing loop device or mke2fs skips the
    // test rather than failing it.
    const NamespaceShell::Result mounted = shell.Run("DIR='" + folder + "'; " + command);
    if (!mounted.ok) GTEST_SKIP() << "cannot mount here: " << mounted.output;
    WaitForChanges(1);
    // Exactly one change is expected: the earlier tmpfs on "memory" must have produced none.
    ASSERT_EQ(changes_.size(), 1u);
    EXPECT_EQ(changes_[0], (VolumeChange{VolumeEvent::kArrival, volume}));

    ASSERT_TRUE(shell.Run("umount '" + volume + "'").ok);
    WaitForChanges(2);
    ASSERT_EQ(changes_.size(), 2u);
    EXPECT_EQ(changes_[1], (VolumeChange{VolumeEvent::kRemoval, volume}));
}

INSTANTIATE_TEST_SUITE_P(
    Mounts, MountWatcherInNamespace,
    testing::Values(RealMountCase{"Tmpfs", "mount -t tmpfs none \"$DIR/volume\"", true},
                    RealMountCase{"LoopImage",
                                  "mke2fs -q -F -t ext2 \"$DIR/image\" 1M && "
                                  "mount -o loop \"$DIR/image\" \"$DIR/volume\"",
                                  false}),
    [](const testing::TestParamInfo<RealMountCase>& info) { return std::string(info.param.name); });

} // namespace
