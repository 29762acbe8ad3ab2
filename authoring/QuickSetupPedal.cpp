// A new pedal from a folder of captures. It is built in a staging folder beside its final
// place and moved there by one rename that never replaces: until then the pedal list never
// shows it, and any failure removes only the staging folder this call made. The filling of the
// folder (the copy of the captures) runs on the pedal-write worker; the checks before it and
// the rename after it run on the UI thread, under the Pedals folder lock all along.

#include <cerrno>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "authoring/PedalFileWrites.h"
#include "authoring/PedalFolders.h"
#include "authoring/QuickSetupPlan.h"
#include "authoring/RequestValues.h"
#include "authoring/SetupSaveRequest.h"
#include "base/FileOperations.h"
#include "base/FileStatus.h"
#include "engine/Stompforge.h"
#include "framework/PlatformPaths.h"
#include "pedal/PedalFileNames.h"
#include "pedal/PedalsFolderLock.h"
#include "pedal/StompforgeFileUtils.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

json QuickSetupError(const std::string& message) {
  return {{"error", message}};
}

fs::path TemplateFolder(const Stompforge& engine) {
  UtilString resources;
  plugin::BundleResourcePath(resources, engine.GetBundleID());
  const fs::path bundled = fs::path(resources.Get()) / "web/template";
  if (StatFollowingLinks(bundled).kind == FileStatus::Kind::Directory) return bundled;
  return "template";
}

// Steps that write into the staging folder; the first failure's reply, or null.
json FillPedalFolder(const fs::path& staging, const fs::path& source, const fs::path& templates,
                     const authoring::QuickSetupPlan& plan,
                     const std::function<bool()>& isStopped) {
  if (!authoring::CopyCaptures(source, staging / "NAM", isStopped))
    return QuickSetupError("The NAM files could not be copied.");
  for (const char* file :
       {pedalfiles::kBackground, pedalfiles::kEnclosure, pedalfiles::kEnclosureAddons})
    if (!authoring::CopyFileReplacing(templates / file, staging / file))
      return QuickSetupError("The bundled pedal template is unavailable.");
  for (const authoring::QuickSetupImage& image : plan.images) {
    bool isWritten = true;
    if (!image.bytes.empty())
      isWritten = StompforgeFileUtils::WriteBinaryFile(staging / image.target, image.bytes);
    else if (image.templateFile)
      isWritten = authoring::CopyFileReplacing(templates / image.templateFile,
                                               staging / image.target);
    if (!isWritten) return QuickSetupError(image.error);
  }
  for (const authoring::LayerImage& layer : plan.layers)
    if (!StompforgeFileUtils::WriteBinaryFile(staging / layer.file, layer.bytes))
      return QuickSetupError("An advanced image layer could not be written.");
  if (!StompforgeFileUtils::WriteJsonFile(staging / "config.json", plan.config) ||
      !StompforgeFileUtils::WriteJsonFile(staging / "quicksetup.json", plan.record))
    return QuickSetupError("The pedal configuration could not be written.");
  // The files are on disk already; their names must be too before the folder goes live.
  if (!authoring::SyncFolders(staging))
    return QuickSetupError("The pedal configuration could not be written.");
  return nullptr;
}

// The folder a new pedal would get is taken. A listed pedal may hold it under another name
// (a renamed pedal keeps its folder): the sentence names that pedal.
std::string FolderTaken(Stompforge& engine, const fs::path& folder) {
  std::string sentence = "A pedal folder with this name already exists.";
  const std::lock_guard<std::mutex> lock(engine.repositoryLock);
  for (const auto& pedal : engine.repository.Pedals())
    if (pedal.folder.filename() == folder.filename())
      sentence += " It holds the pedal \"" + pedal.name + "\".";
  return sentence;
}

// A creation between its start and its end: the lock and the staging folder it holds, and what
// the worker fills the folder with. Dropped unfinished, it removes the folder, then frees the lock.
struct QuickSetupWrite {
  pedalsfolder::Lock lock;
  std::optional<authoring::StagingFolder> staging;
  fs::path source;
  fs::path templates;
  authoring::QuickSetupPlan plan;
  json failure = QuickSetupError("The NAM files could not be copied.");  // until the fill ran

  void Drop() {
    staging.reset();
    lock.Release();
  }
};

}  // namespace

Stompforge::PedalWriteJob Stompforge::CreateQuickSetupPedal(const json& request) {
  const auto refuse = [](json reply) { return PedalWriteJob{std::move(reply), {}, {}}; };
  const std::string name = authoring::TextOr(request, "name", "");
  const fs::path source = authoring::TextOr(request, "namFolder", "");
  if (name.empty()) return refuse(QuickSetupError("Please enter a pedal name."));
  if (const char* refusal = authoring::PedalNameRefusal(name))
    return refuse(QuickSetupError(refusal));
  if (source.empty() || StatFollowingLinks(source).kind != FileStatus::Kind::Directory)
    return refuse(QuickSetupError("Please choose a NAM folder first."));
  // Measured before anything walks it: a page may name any folder.
  if (const std::string refusal = authoring::CaptureFolderSizeRefusal(source); !refusal.empty())
    return refuse(QuickSetupError(refusal.c_str()));
  {
    const std::lock_guard<std::mutex> lock(repositoryLock);
    if (const char* refusal = authoring::NewPedalRefusal(repository, name))
      return refuse(QuickSetupError(refusal));
  }
  const fs::path pedalsFolder = PedalRepository::PedalsFolder();
  const fs::path folder = pedalsFolder / authoring::PedalFolderName(name);
  const FileStatus status = StatFollowingLinks(folder);
  // A path the system cannot take (the Pedals folder's own path counts too) is no folder there.
  if (status.kind == FileStatus::Kind::Unreadable && status.error == ENAMETOOLONG)
    return refuse(QuickSetupError(authoring::kPedalNameTooLong));
  std::error_code ec;
  if (status.kind != FileStatus::Kind::Missing || fs::is_symlink(fs::symlink_status(folder, ec)))
    return refuse(QuickSetupError(FolderTaken(*this, folder).c_str()));

  auto write = std::make_shared<QuickSetupWrite>();
  // Every member is read (and its type checked), and both records are measured as they will
  // be written, before the first change.
  write->plan = authoring::PlanQuickSetup(request, source, StompforgeFileUtils::GeneratePedalId());
  if (write->plan.refusal) return refuse(QuickSetupError(write->plan.refusal));
  write->plan.record["namFolder"] = (folder / "NAM").string();
  if (authoring::IsStoredRecordTooLarge(write->plan.record) ||
      authoring::IsStoredRecordTooLarge(write->plan.config))
    return refuse(QuickSetupError(authoring::kSetupTooLargeError));
  write->source = source;
  write->templates = TemplateFolder(*this);

  if (!MakeFolders(pedalsFolder))
    return refuse(QuickSetupError("The NAM files could not be copied."));
  write->lock = pedalsfolder::Lock::Acquire(pedalsFolder);
  if (!write->lock.IsHeld())
    return refuse(QuickSetupError(pedalsfolder::WithCause(
        "The NAM files could not be copied.", pedalsfolder::TakenLockName(pedalsFolder))));
  write->staging.emplace(authoring::MakeStagingFolder(pedalsFolder, pedalsfolder::kCreatingPrefix));
  if (write->staging->path().empty())
    return refuse(QuickSetupError("The NAM files could not be copied."));

  PedalWriteJob job;
  // The long part: files only, into the staging folder no one else names.
  job.work = [write](const std::function<bool()>& isStopping) {
    write->failure = FillPedalFolder(write->staging->path(), write->source, write->templates,
                                     write->plan, isStopping);
  };
  job.finish = [this, write, folder, pedalsFolder]() -> json {
    if (!write->failure.is_null()) {
      write->Drop();
      return write->failure;
    }
    switch (RenameWithoutReplacing(write->staging->path(), folder)) {
      case RenameOutcome::kRenamed:
        write->staging->Keep();
        break;
      case RenameOutcome::kTargetExists:
        write->Drop();
        return QuickSetupError(FolderTaken(*this, folder).c_str());
      case RenameOutcome::kFailed:
        write->Drop();
        return QuickSetupError("The pedal configuration could not be written.");
    }
    (void)SyncFolder(pedalsFolder);  // the pedal is in place either way
    write->Drop();

    authoring::FinishPedalsFolderChange(*this, [&folder](const PedalRepository& repo) {
      return authoring::PedalIndexOfFolder(repo, folder);
    });
    return {{"created", true}};
  };
  return job;
}
