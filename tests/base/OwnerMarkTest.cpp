// The owner mark: only a whole mark of a process that has provably ended counts as abandoned;
// every other name, a user's that merely looks alike included, is never judged so.

#include "base/OwnerMark.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/EndedProcessName.h"

namespace {

constexpr std::string_view kPrefix = ".stompforge-tmp-";

// The six fields after the prefix.
std::vector<std::string> Fields(const std::string& name) {
  std::vector<std::string> fields;
  std::string rest = name.substr(kPrefix.size());
  for (size_t dash; (dash = rest.find('-')) != std::string::npos; rest.erase(0, dash + 1))
    fields.push_back(rest.substr(0, dash));
  fields.push_back(rest);
  return fields;
}

std::string Join(const std::vector<std::string>& fields) {
  std::string name(kPrefix);
  for (size_t i = 0; i < fields.size(); ++i) name += (i ? "-" : "") + fields[i];
  return name;
}

// `name` with field `index` replaced.
std::string WithField(const std::string& name, size_t index, const std::string& value) {
  std::vector<std::string> fields = Fields(name);
  fields.at(index) = value;
  return Join(fields);
}

// Another id of the same length: its first digit changed.
std::string OtherId(std::string id) {
  id[0] = id[0] == 'a' ? 'b' : 'a';
  return id;
}

TEST(OwnerMark, OnlyAWholeMarkOfAnEndedProcessCountsAsAbandoned) {
  const std::string ended = testsupport::NameMadeByEndedProcess(kPrefix);
  ASSERT_EQ(Fields(ended).size(), 6u) << ended;
  const std::string own = ownermark::NewName(kPrefix);
  const std::string ownPid = std::to_string(::getpid());
  ASSERT_EQ(Fields(own)[3], ownPid);
  if (Fields(own)[0] == std::string(32, '0') || Fields(own)[1] == std::string(32, '0'))
    GTEST_SKIP() << "this machine has no machine id or boot id: nothing is ever judged ended";

  struct Case {
    std::string name;
    bool isAbandoned;
  };
  const std::vector<Case> cases = {
      {ended, true},
      // Made before this machine's last start: a process of that boot runs no longer.
      {WithField(ended, 1, OtherId(Fields(ended)[1])), true},
      // This process's id with another start time: the id was reused, the writer is gone.
      {WithField(WithField(ended, 3, ownPid), 4, Fields(ended)[4] + "1"), true},
      {own, false},
      // Another machine or pid namespace: nothing can be proved there.
      {WithField(ended, 0, OtherId(Fields(ended)[0])), false},
      {WithField(ended, 2, Fields(ended)[2] + "1"), false},
      // Names of the earlier form and users' files that look alike.
      {"Session.tmp-2024-05", false},
      {"notes.txt.tmp-99999-0", false},
      {"mix.tmp-31000-1", false},
      {".stompforge-tmp-2024-05", false},
      {std::string(kPrefix), false},
      {"", false},
      // Near misses of a whole mark.
      {ended + "x", false},
      {ended + "-1", false},
      {ended + ".bak", false},
      {"x" + ended, false},
      {"notes" + ended, false},
      {ended.substr(0, ended.rfind('-')), false},
      {".stompforge-temp-" + ended.substr(kPrefix.size()), false},
      {WithField(ended, 5, "0" + Fields(ended)[5]), false},
      {WithField(ended, 3, "0" + Fields(ended)[3]), false},
      {WithField(ended, 3, "+" + Fields(ended)[3]), false},
      {WithField(ended, 3, ""), false},
      {WithField(ended, 3, "99999999999999999999999"), false},
      {WithField(ended, 4, "0"), false},
      {WithField(ended, 1, std::string(32, '0')), false},
      {WithField(ended, 1, Fields(ended)[1].substr(1)), false},
      {WithField(ended, 0, Fields(ended)[0] + "a"), false},
      {WithField(ended, 0, "A" + Fields(ended)[0].substr(1)), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ownermark::IsLeftByEndedProcess(c.name, kPrefix), c.isAbandoned);
    EXPECT_FALSE(ownermark::IsLeftByEndedProcess(c.name, ".stompforge-creating-"));
  }
  EXPECT_TRUE(ownermark::IsMarkedName(own, kPrefix));
  EXPECT_FALSE(ownermark::IsMarkedName(own + "x", kPrefix));
}

TEST(OwnerMark, ARunningProcessKeepsItsNamesUntilItEnds) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const std::string name = ownermark::NewName(kPrefix);
    (void)!::write(fds[1], name.data(), name.size());
    ::close(fds[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string name;
  char buffer[256];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    name.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);

  EXPECT_TRUE(ownermark::IsMarkedName(name, kPrefix)) << name;
  // A forked child marks its names as its own, on the same machine and boot.
  const std::string own = ownermark::NewName(kPrefix);
  EXPECT_EQ(Fields(name)[3], std::to_string(child));
  EXPECT_EQ(Fields(name)[0], Fields(own)[0]);
  EXPECT_EQ(Fields(name)[1], Fields(own)[1]);
  EXPECT_FALSE(ownermark::IsLeftByEndedProcess(name, kPrefix)) << "the writer still runs";
  // A zombie writes nothing more, even before it is reaped.
  ::kill(child, SIGKILL);
  ::waitid(P_PID, static_cast<id_t>(child), nullptr, WEXITED | WNOWAIT);
  EXPECT_TRUE(ownermark::IsLeftByEndedProcess(name, kPrefix));
  ::waitpid(child, nullptr, 0);
  EXPECT_TRUE(ownermark::IsLeftByEndedProcess(name, kPrefix));
}

TEST(OwnerMark, NamesAreFresh) {
  EXPECT_NE(ownermark::NewName(kPrefix), ownermark::NewName(kPrefix));
}

}  // namespace
