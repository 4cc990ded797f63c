// The mount a directory lies on, as /proc/self/mountinfo lists it, and the
// options that keep byte-range locks from reaching the server.
#include "installation/mount_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qnb::tools {
namespace {

// Lines as kernels write them: a local root, an NFS v4.2 mount as mounted
// by default, a CIFS SMB 3.1.1 mount as mounted by default (soft is its
// default), and a path with a blank.
const std::string kMountInfo =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n"
    "517 22 0:52 / /srv/qnb rw,relatime shared:273 - nfs4 server:/export "
    "rw,vers=4.2,rsize=1048576,wsize=1048576,namlen=255,hard,proto=tcp,timeo=600,retrans=2,"
    "sec=sys,clientaddr=10.0.0.2,local_lock=none,addr=10.0.0.1\n"
    "600 22 0:60 / /mnt/qnb rw,relatime shared:300 - cifs //server/qnb "
    "rw,vers=3.1.1,cache=strict,username=qnb,uid=0,noforceuid,gid=0,noforcegid,addr=10.0.0.1,"
    "file_mode=0755,dir_mode=0755,soft,nounix,serverino,mapposix,rsize=4194304,wsize=4194304,"
    "bsize=1048576,echo_interval=60,actimeo=1,closetimeo=1\n"
    "601 22 0:61 / /mnt/two\\040words rw - tmpfs tmpfs rw\n";

// MountOf matches whole path components, so "/srv/qnbx/vkt" falls back to "/" rather than to
// "/srv/qnb". The "\040" in the mount point of the last kMountInfo line is read as a blank, so
// "/mnt/two words/adat" finds it.
TEST(MountOf, TheLongestMountPointHoldingThePathAnswers) {
  struct Case {
    std::string path;
    std::string mount_point;  // empty: none
    std::string fs_type;
  };
  const std::vector<Case> cases = {
      {"/srv/qnb/vkt/adat", "/srv/qnb", "nfs4"},
      {"/srv/qnb", "/srv/qnb", "nfs4"},
      {"/srv/qnbx/vkt", "/", "ext4"},  // a longer name is not inside
      {"/mnt/qnb/vkt/ntx", "/mnt/qnb", "cifs"},
      {"/mnt/two words/adat", "/mnt/two words", "tmpfs"},
      {"/home/x", "/", "ext4"},
  };
  for (const Case& c : cases) {
    // Every case expects a value because the root mount "/" holds any absolute path.
    auto m = MountOf(kMountInfo, c.path);
    ASSERT_TRUE(m.has_value()) << c.path;
    EXPECT_EQ(m->mount_point, c.mount_point) << c.path;
    EXPECT_EQ(m->fs_type, c.fs_type) << c.path;
  }
  // The file system's own options follow the mount's.
  auto nfs = MountOf(kMountInfo, "/srv/qnb/vkt");
  ASSERT_TRUE(nfs.has_value());
  EXPECT_EQ(nfs->source, "server:/export");
  EXPECT_EQ(nfs->options.front(), "rw");
  EXPECT_EQ(nfs->options.back(), "addr=10.0.0.1");
}

TEST(MountOf, ALaterMountOnTheSamePointHidesTheEarlierAndJunkIsSkipped) {
  const std::string info =
      "not a mount line\n"
      "30 22 0:70 / /srv/qnb rw - nfs server:/old rw,nolock,local_lock=all\n"
      "31 22 0:71 / /srv/qnb rw - nfs4 server:/new rw,hard,local_lock=none\n"
      "32 22 0:72 / /srv/short rw -\n";
  auto m = MountOf(info, "/srv/qnb/vkt");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->source, "server:/new");
  EXPECT_FALSE(MountOf(info, "/srv/short/x").has_value());
  EXPECT_FALSE(MountOf("", "/srv/qnb").has_value());
}

// Each case lists problem messages in the order MountOptionProblems must return them. A local file
// system reports nothing even with nolock or soft. "soft" counts only on NFS, since the CIFS
// default case with soft passes. local_lock=flock passes, because it leaves byte-range locks on
// the server. nolock and local_lock=all come back as one message, not two.
TEST(MountOptionProblems, OptionsThatKeepLocksOrWritesOnTheClientAreNamed) {
  struct Case {
    std::string what;
    std::string fs_type;
    std::vector<std::string> options;
    std::vector<std::string> problems;  // a part of each line, in order
  };
  const std::vector<Case> cases = {
      {"a local disk", "ext4", {"rw", "nolock", "soft"}, {}},
      {"NFS v4 as mounted by default", "nfs4", {"rw", "vers=4.2", "hard", "local_lock=none"}, {}},
      {"NFS v3 with lockd", "nfs", {"rw", "vers=3", "hard", "local_lock=none"}, {}},
      {"NFS v3 with nolock (the kernel adds local_lock=all)",
       "nfs",
       {"rw", "vers=3", "hard", "nolock", "local_lock=all"},
       {"has nolock, local_lock=all: byte-range locks stay on this machine"}},
      {"NFS with POSIX locks local", "nfs4", {"rw", "local_lock=posix"},
       {"has local_lock=posix: byte-range locks stay"}},
      {"NFS with only flock local", "nfs", {"rw", "local_lock=flock"}, {}},
      {"a soft NFS mount", "nfs4", {"rw", "soft", "local_lock=none"},
       {"has soft: a slow server can fail a write halfway"}},
      {"softerr and nocto", "nfs", {"rw", "softerr", "nocto"},
       {"has softerr", "has nocto: a directory listing may miss"}},
      {"SMB 3.1.1 as mounted by default", "cifs",
       {"rw", "vers=3.1.1", "cache=strict", "soft", "actimeo=1"}, {}},
      {"SMB with nobrl and cache=loose", "cifs", {"rw", "vers=3.0", "cache=loose", "nobrl"},
       {"has nobrl: byte-range locks stay on this machine", "has cache=loose"}},
      {"the smb3 type", "smb3", {"rw", "nobrl"}, {"has nobrl"}},
  };
  for (const Case& c : cases) {
    // The fields are filled in order: mount point, type, source, options. The prefix check below
    // confirms this order.
    MountEntry m{"/srv/qnb", c.fs_type, "server:/x", c.options};
    std::vector<std::string> got = MountOptionProblems(m);
    // The sizes are compared first so the index loop never reads past c.problems.
    ASSERT_EQ(got.size(), c.problems.size()) << c.what << ": " << ::testing::PrintToString(got);
    for (size_t i = 0; i < got.size(); ++i) {
      // Each expected string only needs to appear within its message; the text after it is not
      // pinned.
      EXPECT_NE(got[i].find(c.problems[i]), std::string::npos) << c.what << ": " << got[i];
      // An rfind at position 0 checks that every message starts with the mount's type, source and
      // mount point.
      EXPECT_EQ(got[i].rfind("the " + c.fs_type + " mount server:/x on /srv/qnb has ", 0), 0u)
          << got[i];
    }
  }
}

}  // namespace
}  // namespace qnb::tools
