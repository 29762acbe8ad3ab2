// scripts/install-deps as each make target runs it, over stand-ins for Debian's package tools:
// what it installs, and what the packages' own set-up leaves of their user services.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ShellQuote.h"
#include "tests/support/TestFolder.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;

// The sound servers of Debian 12 that the tests start and whose packages enable user services
// for every login, with the links their set-up makes.
const std::vector<std::pair<std::string, std::vector<std::string>>> kServerUnits = {
    {"pulseaudio",
     {"default.target.wants/pulseaudio.service", "sockets.target.wants/pulseaudio.socket"}},
    {"pipewire", {"default.target.wants/pipewire.service", "sockets.target.wants/pipewire.socket"}},
    {"pipewire-pulse",
     {"default.target.wants/pipewire-pulse.service", "sockets.target.wants/pipewire-pulse.socket"}},
    {"wireplumber", {"pipewire.service.wants/wireplumber.service"}},
    {"jackd2", {}},
};

// dpkg-query, dpkg -L, apt-get and systemctl over a folder: "installed" lists the packages, an
// install adds to it and makes the links a package's set-up makes, and every call is logged.
constexpr const char* kPackageTools = R"sh(#!/bin/bash
state=$STUB_STATE
echo "$(basename "$0") $*" >> "$state/calls"
case $(basename "$0") in
  sudo) "$@"; exit $? ;;
  dpkg-query)
    if [ $# -ge 3 ]; then grep -qxF "$3" "$state/installed" && echo -n "install ok installed"
    else cat "$state/installed"; fi ;;
  dpkg)
    shift
    for p in "$@"; do
      [ -f "$state/units/$p" ] && sed 's|.*/|/usr/lib/systemd/user/|' "$state/units/$p"
    done ;;
  apt-get)
    [ "$1" = install ] || exit 0
    for p in "$@"; do
      case $p in -*|install) continue ;; esac
      echo "$p" >> "$state/installed"
      echo "$p" >> "$state/apt"
      [ -f "$state/units/$p" ] || continue
      while read -r link; do
        mkdir -p "$STOMPFORGE_USER_UNIT_DIR/$(dirname "$link")"
        ln -sf "/usr/lib/systemd/user/$(basename "$link")" "$STOMPFORGE_USER_UNIT_DIR/$link"
      done < "$state/units/$p"
    done ;;
  locale) echo de_DE.utf8 ;;
  node) echo 20 ;;
esac
exit 0
)sh";

class InstallDeps : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path bin = dir.path() / "bin";
    fs::remove_all(units());
    fs::create_directories(state());
    fs::create_directories(units());
    for (const char* tool : {"dpkg-query", "dpkg", "apt-get", "systemctl", "locale", "node", "npm",
                             "sudo", "localedef"}) {
      WriteFile(bin / tool, kPackageTools);
      fs::permissions(bin / tool, fs::perms::owner_all);
    }
    for (const auto& [package, links] : kServerUnits) {
      std::string text;
      for (const std::string& link : links) text += link + "\n";
      WriteFile(state() / "units" / package, text);
    }
    WriteFile(state() / "installed", "");
    WriteFile(state() / "calls", "");
    WriteFile(state() / "apt", "");
  }

  fs::path state() const { return dir.path() / "state"; }
  fs::path units() const { return dir.path() / "user-units"; }
  void Installed(const std::string& package) const {
    WriteFile(state() / "installed", ReadFile(state() / "installed") + package + "\n");
  }
  void Link(const std::string& link) const {
    fs::create_directories((units() / link).parent_path());
    fs::create_symlink("/usr/lib/systemd/user/" + fs::path(link).filename().string(),
                       units() / link);
  }

  // The script's exit status; its output in `output`.
  int Run(const std::string& args) {
    const std::string script = std::string(STOMPFORGE_SOURCE_DIR) + "/scripts/install-deps";
    const std::string command =
        "env -i PATH=" +
        testsupport::ShellQuoted((dir.path() / "bin").string() + ":/usr/bin:/bin") +
        " STUB_STATE=" + testsupport::ShellQuoted(state().string()) +
        " STOMPFORGE_USER_UNIT_DIR=" + testsupport::ShellQuoted(units().string()) + " bash " +
        testsupport::ShellQuoted(script) + " " + args + " > " +
        testsupport::ShellQuoted((dir.path() / "out").string()) + " 2>&1";
    const int status = std::system(command.c_str());
    output = ReadFile(dir.path() / "out");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::set<std::string> AptInstalled() const {
    std::set<std::string> packages;
    std::istringstream in(ReadFile(state() / "apt"));
    for (std::string line; std::getline(in, line);) packages.insert(line);
    return packages;
  }

  std::set<std::string> Links() const {
    std::set<std::string> links;
    for (const auto& entry : fs::recursive_directory_iterator(units()))
      if (entry.is_symlink()) links.insert(fs::relative(entry.path(), units()).string());
    return links;
  }

  TempFolder dir;
  std::string output;
};

// make run, make demo-pedal and make fuzz: the program's client libraries, no sound server.
TEST_F(InstallDeps, theProgramsTargetsInstallClientLibrariesAndNoSoundServer) {
  ASSERT_EQ(Run(""), 0) << output;
  const std::set<std::string> installed = AptInstalled();
  for (const char* client : {"libpulse-dev", "libpipewire-0.3-dev", "libjack-jackd2-dev"})
    EXPECT_TRUE(installed.count(client)) << client << "\n" << output;
  for (const auto& [server, links] : kServerUnits)
    EXPECT_FALSE(installed.count(server)) << server << " installed\n" << output;
  EXPECT_TRUE(Links().empty());
}

// make test and make bench: the servers their tests start, and the user services as they were:
// what the packages' set-up enabled is taken back, what was enabled before stays (a desktop's
// own PipeWire, another program's service).
TEST_F(InstallDeps, theTestTargetsInstallTheServersAndLeaveTheUserServicesAsTheyWere) {
  for (const char* target : {"--test", "--bench"}) {
    SCOPED_TRACE(target);
    SetUp();
    Installed("pipewire");
    Link("default.target.wants/pipewire.service");
    Link("sockets.target.wants/pipewire.socket");
    Link("sockets.target.wants/gpg-agent.socket");
    const std::set<std::string> before = Links();
    ASSERT_EQ(Run(target), 0) << output;
    const std::set<std::string> installed = AptInstalled();
    for (const auto& [server, links] : kServerUnits) {
      if (server == "pipewire") continue;
      EXPECT_TRUE(installed.count(server)) << server << "\n" << output;
    }
    EXPECT_EQ(Links(), before) << output;
    EXPECT_EQ(Run(target), 0) << output;
    EXPECT_EQ(AptInstalled(), installed) << "a second run installs nothing";
  }
}

// --dry-run says what would be installed and touches nothing.
TEST_F(InstallDeps, aDryRunChangesNothing) {
  ASSERT_EQ(Run("--test --dry-run"), 0) << output;
  EXPECT_TRUE(AptInstalled().empty()) << output;
  EXPECT_NE(output.find("would run apt-get install"), std::string::npos) << output;
  EXPECT_NE(output.find("pulseaudio"), std::string::npos) << output;
  EXPECT_NE(Run("--bogus"), 0);
}

}  // namespace
