#include "web/WebAuthoringCalls.h"

#include <filesystem>
#include <string>
#include <utility>

#include "authoring/CaptureRename.h"
#include "engine/Stompforge.h"
#include "pedal/PedalRepository.h"
#include "web/ChosenPictures.h"
#include "web/WebBridgeServices.h"
#include "web/WebJson.h"

namespace webbridge {

namespace {

// As the save's refusals name the pedal's pictures (authoring/PictureChecks.h).
constexpr const char* kPedalPictureSubject = "A picture of the pedal";

// An authoring result: an error goes back as it is, a success as the whole state.
void Answer(WebRequest& request, nlohmann::json result) {
  request.reply = std::move(result);
}

// An image for the editor; a cancelled chooser answers a patch and changes nothing, and so
// does a picture that could not be stored (with its refusal, in the words a save uses).
void ChoosePicture(Stompforge& engine, WebRequest& request, std::string& dataUrl,
                   std::string& fileName) {
  const std::filesystem::path chosen = ServicesOf(engine).ChooseImageFile({});
  if (chosen.empty()) {
    request.wholeState = false;
    return;
  }
  ChosenPicture picture = ReadChosenPicture(chosen, kPedalPictureSubject);
  if (!picture.refusal.empty()) {
    request.wholeState = false;
    request.reply["error"] = std::move(picture.refusal);
    return;
  }
  dataUrl = std::move(picture.dataUrl);
  fileName = chosen.filename().string();
}

// The pictures chosen belong to one setup: the next starts with none.
void ForgetPictures(Stompforge& engine) {
  engine.quickSetupPictureDataUrl.clear();
  engine.quickSetupPictureName.clear();
  engine.enclosurePictureDataUrl.clear();
  engine.enclosurePictureName.clear();
}

void ForgetFolder(Stompforge& engine) {
  engine.quickSetupNamFolder.clear();
  engine.quickSetupPedalCaptures.clear();
  ForgetPictures(engine);
}

// A write refused at its start is answered now; one that starts is answered when it ends, and
// a pedal made or saved ends the work on the capture folder it was given. A folder chosen
// meanwhile (a download that came in) belongs to the next setup and stays.
void RunPedalWrite(Stompforge& engine, WebRequest& request, Stompforge::PedalWriteJob job) {
  if (!job.refusal.is_null()) {
    Answer(request, std::move(job.refusal));
    return;
  }
  job.finish = [&engine, folder = engine.quickSetupNamFolder,
                finish = std::move(job.finish)]() -> nlohmann::json {
    nlohmann::json reply = finish();
    if (!(reply.is_object() && reply.contains("error")) && engine.quickSetupNamFolder == folder)
      ForgetFolder(engine);
    return reply;
  };
  engine.StartPedalWrite(request.resultId, std::move(job));
  request.answeredLater = true;
}

}  // namespace

void ChooseQuickSetupNamFolder(Stompforge& engine, WebRequest&) {
  const std::filesystem::path start = engine.quickSetupNamFolder.empty()
                                          ? PedalRepository::PedalsFolder()
                                          : std::filesystem::path(engine.quickSetupNamFolder);
  const std::filesystem::path chosen = ServicesOf(engine).ChooseDirectory(start);
  if (!chosen.empty()) engine.quickSetupNamFolder = chosen.string();
}

void ForgetQuickSetupNamFolder(Stompforge& engine, WebRequest&) {
  ForgetFolder(engine);
}

// Only the editor of a pedal renames captures inside the Pedals folder, and only its own,
// with its knobs kept in step: a folder chosen for a new pedal (or one left over from an edit)
// never reaches a pedal's files.
void RenameQuickSetupNamFile(Stompforge& engine, WebRequest& request) {
  const int32_t index = ParamInt(request.params, 0);
  const std::string& name = ParamString(request.params, 1);
  const bool ownCaptures = !engine.quickSetupPedalCaptures.empty() &&
                           engine.quickSetupPedalCaptures == engine.quickSetupNamFolder;
  nlohmann::json result = nlohmann::json::object();
  if (ownCaptures) {
    result = engine.RenamePedalCapture(index, name);
  } else if (const std::string error = authoring::RenameCaptureFile(
                 engine.quickSetupNamFolder, index, name, PedalRepository::PedalsFolder());
             !error.empty()) {
    result = {{"error", error}};
  }
  if (!result.contains("error")) return;
  request.wholeState = false;
  Answer(request, std::move(result));
}

void ChooseQuickSetupPicture(Stompforge& engine, WebRequest& request) {
  ChoosePicture(engine, request, engine.quickSetupPictureDataUrl, engine.quickSetupPictureName);
}

void ChoosePedalEnclosureImage(Stompforge& engine, WebRequest& request) {
  ChoosePicture(engine, request, engine.enclosurePictureDataUrl, engine.enclosurePictureName);
}

void GetPedalSetup(Stompforge& engine, WebRequest& request) {
  nlohmann::json setup = engine.MakePedalSetup(ParamInt(request.params, 0), request.pedalId);
  // An edit does not start with the pictures chosen for a new pedal.
  if (setup.contains("setup")) ForgetPictures(engine);
  Answer(request, std::move(setup));
}

void QuickSetupPedal(Stompforge& engine, WebRequest& request) {
  RunPedalWrite(engine, request, engine.CreateQuickSetupPedal(ParamObject(request.params, 0)));
}

void UpdatePedalSetup(Stompforge& engine, WebRequest& request) {
  RunPedalWrite(engine, request,
                engine.SavePedalSetup(ParamObject(request.params, 0), request.pedalId));
}

void SavePedalThumbnail(Stompforge& engine, WebRequest& request) {
  Answer(request, engine.SavePedalThumbnail(ParamInt(request.params, 0),
                                            ParamString(request.params, 1), request.pedalId));
}

void DeletePedal(Stompforge& engine, WebRequest& request) {
  Answer(request, engine.DeletePedal(ParamInt(request.params, 0), request.pedalId));
}

// The chooser opens beside the Pedals folder; a cancel (also while another chooser is open)
// answers {"cancelled": true}, a failure its error, a success the whole state.
void ImportPedalFolder(Stompforge& engine, WebRequest& request) {
  const std::filesystem::path chosen =
      ServicesOf(engine).ChooseDirectory(PedalRepository::PedalsFolder().parent_path());
  if (chosen.empty()) {
    request.reply = {{"cancelled", true}};
    return;
  }
  nlohmann::json result = engine.ImportPedalFolder(chosen);
  if (result.contains("error"))
    request.reply = std::move(result);
  else
    request.wholeState = true;
}

}  // namespace webbridge
