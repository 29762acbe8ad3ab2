// The file-operation seam: renames that never replace, removals that never follow links,
// and a gate that fails exactly the operation it is told to.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/AtomicWrite.h"
#include "base/DirectoryCopy.h"
#include "base/FileOperations.h"
#include "tests/support/FileOperationFaults.h"
#include "tests/support/TestFolder.h"
#include "tests/support/TreeSnapshot.h"

namespace fs = std::filesystem;
using testsupport::FileOperationFaults;
using testsupport::TempFolder;

namespace {

// The source is a folder because POSIX rename() lets a folder replace an empty one, which makes
// "emptyFolder" the target a plain rename would overwrite. The dangling link catches a check made
// with exists(), which would report the name as free.
TEST(FileOperations, RenameNeverReplacesWhateverIsInTheWay) {
  TempFolder dir;
  dir.Write("from/a.txt", "moved");
  dir.Write("file", "kept");
  dir.MakeFolder("emptyFolder");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  for (const char* target : {"file", "emptyFolder", "dangling"}) {
    SCOPED_TRACE(target);
    // Comparing snapshots of the whole tree shows that a refused rename changed neither the source
    // nor the target.
    const auto before = testsupport::SnapshotTree(dir.path());
    EXPECT_EQ(RenameWithoutReplacing(dir / "from", dir / target), RenameOutcome::kTargetExists);
    EXPECT_EQ(testsupport::SnapshotTree(dir.path()), before);
  }
  EXPECT_EQ(RenameWithoutReplacing(dir / "from", dir / "to"), RenameOutcome::kRenamed);
  EXPECT_EQ(testsupport::ReadFile(dir / "to/a.txt"), "moved");
  // "from" has already moved to "to", so a missing source must be reported as a failure and not as
  // an occupied target.
  EXPECT_EQ(RenameWithoutReplacing(dir / "from", dir / "again"), RenameOutcome::kFailed);
}

TEST(FileOperations, RemoveTreeRemovesLinksAsLinks) {
  TempFolder dir;
  TempFolder outside;
  outside.Write("inner/keep.nam", "keep");
  dir.Write("gone/NAM/a.nam", "a");
  // A removal that descended through this link would delete "keep.nam" in the other temporary
  // folder.
  fs::create_directory_symlink(outside / "inner", dir / "gone/NAM/folderLink");
  fs::create_symlink(outside / "inner/keep.nam", dir / "gone/fileLink");
  EXPECT_TRUE(RemoveTree(dir / "gone"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "gone")));
  EXPECT_EQ(testsupport::ReadFile(outside / "inner/keep.nam"), "keep");
  EXPECT_TRUE(RemoveTree(dir / "gone"));  // nothing there: nothing left
  // A link to a folder given itself: only the link goes.
  fs::create_directory_symlink(outside / "inner", dir / "link");
  EXPECT_TRUE(RemoveTree(dir / "link"));
  EXPECT_TRUE(fs::exists(outside / "inner/keep.nam"));
}

TEST(FileOperations, MakeFolderExclusiveRefusesAnyExistingEntry) {
  TempFolder dir;
  dir.MakeFolder("folder");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  EXPECT_FALSE(MakeFolderExclusive(dir / "folder"));
  EXPECT_FALSE(MakeFolderExclusive(dir / "dangling"));
  // Creating a folder through the dangling link would have made "nowhere".
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
  EXPECT_TRUE(MakeFolderExclusive(dir / "new"));
  EXPECT_TRUE(MakeFolders(dir / "a/b/c"));
  // Unlike the exclusive call, MakeFolders succeeds again when the folders already exist.
  EXPECT_TRUE(MakeFolders(dir / "a/b/c"));
}

TEST(FileOperations, TheGateFailsTheNthOperationOfItsKindAndNothingElse) {
  TempFolder dir;
  dir.Write("from/1.nam", "1");
  dir.Write("from/2.nam", "2");
  dir.Write("from/sub/3.nam", "3");
  size_t copies = 0;
  size_t folders = 0;
  {
    // Built without arguments, the object only counts. Its totals set the range of the loop below,
    // and the braces end it before the first fault is installed.
    FileOperationFaults counter;
    ASSERT_TRUE(CopyDirectoryTree(dir / "from", dir / "whole").isCopied);
    copies = counter.Count(FileOperationKind::kCopyFile);
    folders = counter.Count(FileOperationKind::kMakeFolder);
    EXPECT_EQ(counter.Count(FileOperationKind::kReplaceFile), 0u);
  }
  EXPECT_EQ(copies, 3u);
  EXPECT_EQ(folders, 2u);  // "whole" and "whole/sub"
  // Operations are numbered from 1. With n = 2 the first file is copied, the second fails and the
  // count stays at 2. Each round copies to a new folder, so what an earlier failed copy left
  // cannot interfere.
  for (size_t n = 1; n <= copies; ++n) {
    SCOPED_TRACE(n);
    const fs::path to = dir / ("copy" + std::to_string(n));
    FileOperationFaults fault(FileOperationKind::kCopyFile, n);
    EXPECT_FALSE(CopyDirectoryTree(dir / "from", to).isCopied);
    EXPECT_TRUE(fault.Fired());
    EXPECT_EQ(fault.Count(FileOperationKind::kCopyFile), n);  // the copy stops there
  }
  {
    // Only the first replace fails. The second runs while the same fault is still installed and
    // must pass, which shows that a fault fires once.
    FileOperationFaults fault(FileOperationKind::kReplaceFile, 1);
    EXPECT_FALSE(ReplaceFileAtomically(dir / "from/1.nam", "new"));
    EXPECT_TRUE(ReplaceFileAtomically(dir / "from/1.nam", "new"));
  }
  EXPECT_EQ(testsupport::ReadFile(dir / "from/1.nam"), "new");
  {
    // The first removal goes through and the second fails. "whole" must still exist, since a
    // folder can be removed only once it is empty. The call after this block then has to finish
    // the job on a partly removed tree.
    FileOperationFaults fault(FileOperationKind::kRemove, 2);
    EXPECT_FALSE(RemoveTree(dir / "whole"));
    EXPECT_TRUE(fs::exists(dir / "whole"));
  }
  EXPECT_TRUE(RemoveTree(dir / "whole"));
  EXPECT_FALSE(fs::exists(dir / "whole"));
}

}  // namespace
