// The first free name beside a file, claimed by the program's own mkdir: the numbering with
// and without a numbered first name, names taken by files and by dangling links, the last
// number, and a claim that fails.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/FileOperations.h"
#include "base/FreeName.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using testsupport::TempFolder;

namespace {

// Iteration lists a dangling link like any other entry, so taken names of both kinds are in the
// set.
std::set<std::string> Entries(const fs::path& folder) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// One row gives the folder's starting content, the numbering rule and the outcome. The row fails
// if the search skips a number, tries one too many or goes on after it should have stopped.
struct FreeNameCase {
  const char* what;
  std::vector<std::string> files;          // already there
  std::vector<std::string> danglingLinks;  // already there, pointing nowhere
  NameNumbering numbering;
  std::string name;      // relative to the folder
  std::string expected;  // empty: none claimed
  // The candidates in the exact order in which the claim callback must receive them.
  std::vector<std::string> tried;
};

TEST(FreeName, ClaimsTheFirstNameNothingIsInTheWayOf) {
  // Without a numbered first name the search runs n, n-2, n-3; with one it runs n-1, n-2, n-3.
  // lastNumber is inclusive: with 3, "n-3" is still tried and "n-4" is not.
  const NameNumbering bare{.isFirstNumbered = false, .lastNumber = 1000};
  const NameNumbering numbered{.isFirstNumbered = true, .lastNumber = 999};
  const NameNumbering upTo3{.isFirstNumbered = false, .lastNumber = 3};
  const FreeNameCase cases[] = {
      {"nothing there", {}, {}, bare, "n", "n", {"n"}},
      {"numbered from one", {}, {}, numbered, "n", "n-1", {"n-1"}},
      {"bare, then -2: -1 is no name", {"n", "n-1"}, {}, bare, "n", "n-2", {"n", "n-2"}},
      {"taken, in order", {"n-1", "n-2"}, {}, numbered, "n", "n-3", {"n-1", "n-2", "n-3"}},
      {"a dangling link takes a name", {"n-2"}, {"n"}, bare, "n", "n-3", {"n", "n-2", "n-3"}},
      {"a dangling numbered name", {}, {"n-1"}, numbered, "n", "n-2", {"n-1", "n-2"}},
      {"the last number is tried", {"n", "n-2"}, {}, upTo3, "n", "n-3", {"n", "n-2", "n-3"}},
      {"none past the last", {"n", "n-2", "n-3"}, {}, upTo3, "n", "", {"n", "n-2", "n-3"}},
      {"a failed claim ends the search", {}, {}, bare, "missing/n", "", {"missing/n"}},
  };
  for (const FreeNameCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    for (const std::string& file : c.files) dir.Write(file, "kept");
    for (const std::string& link : c.danglingLinks) fs::create_symlink(dir / "nowhere", dir / link);
    // The listing is taken before the claim and extended by the expected name, so the later
    // comparison allows that one new entry and no other change.
    std::set<std::string> after = Entries(dir.path());
    if (!c.expected.empty()) after.insert(c.expected);

    std::vector<std::string> tried;
    const fs::path claimed =
        ClaimFirstFreeName(dir / c.name, c.numbering, [&](const fs::path& candidate) {
          tried.push_back(candidate.lexically_relative(dir.path()).string());
          // The claim is the mkdir itself, not a check followed by a creation, so no other process
          // can take the name in between.
          if (MakeFolderExclusive(candidate)) return NameClaim::kClaimed;
          // errno has to be read right after the failed call. EEXIST moves the search to the next
          // number; any other error, such as ENOENT for "missing/n", ends it, as a higher number
          // would fail the same way.
          return errno == EEXIST ? NameClaim::kTaken : NameClaim::kFailed;
        });

    // The empty path is spelled out because joining an empty name to the folder would give the
    // folder's path, not an empty one.
    EXPECT_EQ(claimed, c.expected.empty() ? fs::path() : dir / c.expected);
    EXPECT_EQ(tried, c.tried);
    EXPECT_EQ(Entries(dir.path()), after);
    for (const std::string& link : c.danglingLinks) EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    // The target must still be missing, which shows that no claim created a folder through a link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "nowhere")));
  }
}

}  // namespace
