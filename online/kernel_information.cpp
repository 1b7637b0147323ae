// KernelInformation: every member the server's KernelInformation object answers, as JSON.
#include "host/dd_interfaces.h"
#include "online/server_host.h"
#include "server/identity.h"

namespace online {

namespace {

using host::IKernelInformation;

// Calls one text getter through a member pointer. Error info is cleared first, so any error
// information after a failure belongs to this call; Check receives the HRESULT with a
// KernelInformation.member label.
std::string Text(IKernelInformation* ki, gdx::HRESULT (IKernelInformation::*get)(gdx::Text*),
                 const char* member) {
  gdx::Text s;
  gdx::ClearErrorInfo();
  Check((ki->*get)(&s), std::string("KernelInformation.") + member);
  return Utf8(s);
}

Json Icon(IKernelInformation* ki, gdx::HRESULT (IKernelInformation::*get)(gdx::IPicture**),
          const char* member) {
  gdx::ComPtr<gdx::IPicture> picture;
  std::string what = std::string("KernelInformation.") + member;
  gdx::ClearErrorInfo();
  Check((ki->*get)(picture.put()), what);
  // A success that hands back no picture is still refused, since the size query below needs a
  // picture.
  if (!picture) errors::Throw(errors::Kind::kFailed, what + " answered no picture");
  int32_t w = 0, h = 0, bpp = 0;
  // Only the picture's width, height and bit depth are reported, not its pixels.
  Check(gdx::PictureFormat(picture.get(), &w, &h, &bpp), what + " (size and depth)");
  return Json{{"width", w}, {"height", h}, {"bitsPerPixel", bpp}};
}

Json Collect(IKernelInformation* ki) {
  Json j;
  j["ManufacturerName"] = Text(ki, &IKernelInformation::get_ManufacturerName, "ManufacturerName");
  j["DeviceName"] = Text(ki, &IKernelInformation::get_DeviceName, "DeviceName");
  j["DeviceDescription"] =
      Text(ki, &IKernelInformation::get_DeviceDescription, "DeviceDescription");
  j["ExternalHelpFile"] = Text(ki, &IKernelInformation::get_ExternalHelpFile, "ExternalHelpFile");
  j["ServerName"] = Text(ki, &IKernelInformation::get_ServerName, "ServerName");
  j["ServerPath"] = Text(ki, &IKernelInformation::get_ServerPath, "ServerPath");
  j["LocalVersion"] = Text(ki, &IKernelInformation::GetLocalVersion, "GetLocalVersion");
  Json stdMenu = Json::object();
  // Standard menu ids -1 through 13 are each queried, fifteen calls, with each answer keyed by its
  // id as a string, such as "-1".
  for (int32_t id = -1; id <= 13; ++id) {
    gdx::Text s;
    gdx::ClearErrorInfo();
    Check(ki->get_StdMenuEntry(id, &s),
          "KernelInformation.StdMenuEntry(" + std::to_string(id) + ")");
    stdMenu[std::to_string(id)] = Utf8(s);
  }
  j["StdMenuEntry"] = stdMenu;
  Json ext = Json::object();
  // Extension menu indexes 0 and 1 are queried and keyed "0" and "1".
  for (int32_t index = 0; index <= 1; ++index) {
    gdx::Text s;
    gdx::ClearErrorInfo();
    Check(ki->get_ExtMenuEntry(index, &s),
          "KernelInformation.ExtMenuEntry(" + std::to_string(index) + ")");
    ext[std::to_string(index)] = Utf8(s);
  }
  j["ExtMenuEntry"] = ext;
  // The three by-reference arguments as the member hands them back (the host passes "").
  Json description = Json::object();
  // The same two indexes, each giving three texts gathered under one key.
  for (int32_t index = 0; index <= 1; ++index) {
    gdx::Text applicationId, name, text;
    gdx::ClearErrorInfo();
    Check(ki->GetExtMenuDescription(index, &applicationId, &name, &text),
          "KernelInformation.GetExtMenuDescription(" + std::to_string(index) + ")");
    description[std::to_string(index)] = Json{
        {"ApplicationID", Utf8(applicationId)}, {"Name", Utf8(name)}, {"Description", Utf8(text)}};
  }
  j["ExtMenuDescription"] = description;
  j["ManufacturerIcon"] = Icon(ki, &IKernelInformation::get_ManufacturerIcon, "ManufacturerIcon");
  j["DeviceIcon"] = Icon(ki, &IKernelInformation::get_DeviceIcon, "DeviceIcon");
  return j;
}

}  // namespace

// Creates the server's KernelInformation object by its class id and gathers its answers into one
// JSON object, texts and menus first and the two icons last.
Json KernelInformationJson(ServerModule& module) {
  gdx::ComPtr<IKernelInformation> ki =
      module.Create<IKernelInformation>(server::kClsidKernelInformation, "KernelInformation");
  return Collect(ki.get());
}

}  // namespace online
