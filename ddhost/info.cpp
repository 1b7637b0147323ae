// ddhost info: every KernelInformation member.
#include <cstdio>
#include <iostream>

#include "ddhost/ddhost.h"
#include "ddhost/module.h"
#include "ddhost/values.h"
#include "host/dd_interfaces.h"
#include "server/identity.h"

namespace ddhost {

namespace {

using host::IKernelInformation;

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
  if (!picture) Fail(what + " answered no picture");
  int32_t w = 0, h = 0, bpp = 0;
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
  for (int32_t id = -1; id <= 13; ++id) {
    gdx::Text s;
    gdx::ClearErrorInfo();
    Check(ki->get_StdMenuEntry(id, &s),
          "KernelInformation.StdMenuEntry(" + std::to_string(id) + ")");
    stdMenu[std::to_string(id)] = Utf8(s);
  }
  j["StdMenuEntry"] = stdMenu;
  Json ext = Json::object();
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

std::string Quoted(const Json& s) {
  return s.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Json KernelInformationJson(ServerModule& module) {
  gdx::ComPtr<IKernelInformation> ki =
      module.Create<IKernelInformation>(server::kClsidKernelInformation, "KernelInformation");
  return Collect(ki.get());
}

int RunInfo(const ServerOptions& options, bool json) {
  ServerModule module(options.server);
  Json j = KernelInformationJson(module);
  module.Unload();

  if (json) {
    std::cout << j.dump(2, ' ', false, Json::error_handler_t::replace) << "\n";
    return 0;
  }
  std::printf("Server module       %s\n", module.path().c_str());
  for (const char* key : {"ManufacturerName", "DeviceName", "DeviceDescription", "ExternalHelpFile",
                          "ServerName", "ServerPath", "LocalVersion"})
    std::printf("%-19s %s\n", key, Quoted(j[key]).c_str());
  for (auto& [id, menu] : j["StdMenuEntry"].items())
    std::printf("StdMenuEntry(%s)%*s %s\n", id.c_str(), static_cast<int>(5 - id.size()), "",
                Quoted(menu).c_str());
  for (auto& [index, entry] : j["ExtMenuEntry"].items())
    std::printf("ExtMenuEntry(%s)%*s %s\n", index.c_str(), static_cast<int>(5 - index.size()), "",
                Quoted(entry).c_str());
  for (auto& [index, d] : j["ExtMenuDescription"].items())
    std::printf("GetExtMenuDescription(%s) ApplicationID %s, Name %s, Description %s\n",
                index.c_str(), Quoted(d["ApplicationID"]).c_str(), Quoted(d["Name"]).c_str(),
                Quoted(d["Description"]).c_str());
  for (const char* key : {"ManufacturerIcon", "DeviceIcon"}) {
    const Json& icon = j[key];
    std::printf("%-19s %dx%d, %d bits per pixel\n", key, icon["width"].get<int>(),
                icon["height"].get<int>(), icon["bitsPerPixel"].get<int>());
  }
  return 0;
}

}  // namespace ddhost
