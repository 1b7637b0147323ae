// What the module is: its classes' identifiers, names and version.
#pragma once

#include <gdx/platform.h>

#include <string_view>

namespace server {

// The type library's identifier: RegisterModule writes it under each class's TypeLib key and
// passes it to type-library registration, and UnregisterModule uses it to remove that library
// again.
inline constexpr gdx::Guid kLibraryId = gdx::MakeGuid("3f6b1c52-8d1e-4a0b-b7c4-11460101a000");
// GetClassObject dispatches on these two class identifiers; any other identifier gets
// CLASS_E_CLASSNOTAVAILABLE.
inline constexpr gdx::Guid kClsidKernelInformation =
    gdx::MakeGuid("3f6b1c52-8d1e-4a0b-b7c4-11460101a001");
inline constexpr gdx::Guid kClsidDDDataModel =
    gdx::MakeGuid("3f6b1c52-8d1e-4a0b-b7c4-11460101a002");
// The classes' own default interfaces (hidden, dual, without members).
inline constexpr gdx::Guid kIidKernelInformationDefault =
    gdx::MakeGuid("3f6b1c52-8d1e-4a0b-b7c4-11460101a011");
inline constexpr gdx::Guid kIidDDDataModelDefault =
    gdx::MakeGuid("3f6b1c52-8d1e-4a0b-b7c4-11460101a012");

// kModuleName names the type library at registration, while kModuleFileName is the text
// get_ServerName returns.
inline constexpr std::wstring_view kModuleName = L"GDXHVS_H11460101";
inline constexpr std::wstring_view kModuleFileName = L"GDXHVS_H11460101.dll";
inline constexpr std::wstring_view kProgIdKernelInformation = L"GDXHVS_H11460101.KernelInformation";
inline constexpr std::wstring_view kProgIdDDDataModel = L"GDXHVS_H11460101.DDDataModel";
// Written as the ThreadingModel value under each class's InprocServer32 key.
inline constexpr std::wstring_view kThreadingModel = L"Apartment";
inline constexpr std::wstring_view kLibraryVersion = L"1.0";
inline constexpr uint32_t kLibraryLocale = 0x409;  // US English

inline constexpr std::wstring_view kManufacturerName = L"Halvern";
inline constexpr std::wstring_view kDeviceName = L"Sorvane / 23 / V2.00.00 ... 2.01.00";
inline constexpr std::wstring_view kDeviceDescription = L"Flow (Magnetic, 2-wire)";
inline constexpr std::wstring_view kLocalVersion = L" 1.4.188.39";
// Because this is empty, get_ExternalHelpFile returns an empty text instead of building a path in
// the module folder.
inline constexpr std::wstring_view kHelpFile = L"";  // this device has no help file

// Ids of the icon groups in the embedded resource blob; mkrsrc writes its two icons under the same
// ids.
inline constexpr uint16_t kManufacturerIconId = 100;
inline constexpr uint16_t kDeviceIconId = 101;

}  // namespace server
