# The Windows build (preset "windows"): the server as an in-process COM server DLL with its type
# library and resources, and ddhost.exe with the reference host and the simulated device, from
# the same sources as the Linux build; platform/windows takes the place of the Linux platform
# parts. Needs Debian's mingw-w64, mingw-w64-tools (widl) and libwine-dev (IDL files).
set(GDX_WINE_IDL /usr/include/wine/wine/windows CACHE PATH "Folder of the system IDL files")
set(GDX_WINE_TLB /usr/lib/x86_64-linux-gnu/wine/x86_64-windows CACHE PATH "Folder of stdole2.tlb")
find_program(GDX_WIDL NAMES ${GDX_MINGW}-widl widl REQUIRED)
find_program(GDX_NATIVE_CXX NAMES g++ c++ REQUIRED)

# _POSIX_THREAD_SAFE_FUNCTIONS: the C runtime's gmtime_r and localtime_r.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601
                        _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
# No runtime libraries to ship beside the module and the program.
add_link_options(-static)

set(GEN ${CMAKE_CURRENT_BINARY_DIR}/generated)
file(MAKE_DIRECTORY ${GEN})

# The resource generator runs on the build machine.
add_custom_command(OUTPUT ${GEN}/mkrsrc
                   COMMAND ${GDX_NATIVE_CXX} -std=c++20 -O1 -o ${GEN}/mkrsrc
                           ${CMAKE_CURRENT_SOURCE_DIR}/server/resources/mkrsrc.cpp
                   DEPENDS server/resources/mkrsrc.cpp
                   COMMENT "Building the resource generator for the build machine")
set(RSRC_CPP ${GEN}/module_resources.cpp)
add_custom_command(OUTPUT ${RSRC_CPP} ${GEN}/module.rc ${GEN}/manufacturer.ico ${GEN}/device.ico
                   COMMAND ${GEN}/mkrsrc ${RSRC_CPP} --rc ${GEN}
                   DEPENDS ${GEN}/mkrsrc
                   COMMENT "Generating module resources")
set(TYPELIB ${GEN}/GDXHVS_H11460101.tlb)
add_custom_command(OUTPUT ${TYPELIB}
                   COMMAND ${GDX_WIDL} -m64 -I${GDX_WINE_IDL} -L${GDX_WINE_TLB} -t -o ${TYPELIB}
                           ${CMAKE_CURRENT_SOURCE_DIR}/windows/GDXHVS_H11460101.idl
                   DEPENDS windows/GDXHVS_H11460101.idl
                   COMMENT "Compiling the type library")

# Header-only libraries of the build machine, reached by include path only.
set(THIRD_PARTY ${CMAKE_CURRENT_BINARY_DIR}/third_party)
file(MAKE_DIRECTORY ${THIRD_PARTY})
foreach(dir nlohmann CLI)
  file(CREATE_LINK /usr/include/${dir} ${THIRD_PARTY}/${dir} SYMBOLIC)
endforeach()

# --- The component platform on Windows's COM -------------------------------------------------
file(GLOB PLATFORM_SOURCES CONFIGURE_DEPENDS platform/windows/*.cpp)
add_library(gdxplatform STATIC ${PLATFORM_SOURCES} platform/src/runtime.cpp
                               platform/src/resources.cpp platform/src/variant.cpp)
target_include_directories(gdxplatform PUBLIC platform/include)
target_link_libraries(gdxplatform PUBLIC ole32 oleaut32 uuid advapi32 user32 gdi32)

# --- The device description and the server module --------------------------------------------
file(GLOB_RECURSE MODEL_SOURCES CONFIGURE_DEPENDS
     host/*.cpp model/*.cpp commands/*.cpp methods/*.cpp support/*.cpp)
file(GLOB SERVER_SOURCES CONFIGURE_DEPENDS server/*.cpp)
add_library(ddmodel STATIC ${MODEL_SOURCES} ${SERVER_SOURCES} ${RSRC_CPP})
target_include_directories(ddmodel PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(ddmodel PUBLIC gdxplatform)

add_library(GDXHVS_H11460101 SHARED server/exports/exports.cpp windows/GDXHVS_H11460101.def
                                    windows/GDXHVS_H11460101.rc)
set_target_properties(GDXHVS_H11460101 PROPERTIES PREFIX "")
target_include_directories(GDXHVS_H11460101 PRIVATE ${GEN})
target_link_libraries(GDXHVS_H11460101 PRIVATE ddmodel)
set_source_files_properties(windows/GDXHVS_H11460101.rc PROPERTIES OBJECT_DEPENDS
  "${GEN}/module.rc;${GEN}/manufacturer.ico;${GEN}/device.ico;${TYPELIB}")

# --- Reference host, simulated device, CLI ---------------------------------------------------
file(GLOB REFHOST_SOURCES CONFIGURE_DEPENDS hostrt/*.cpp)
file(GLOB DEVICE_SOURCES CONFIGURE_DEPENDS files/*.cpp text/*.cpp hart/*.cpp sim/flowmeter*.cpp hartlink/*.cpp)
# The serial line and the HART-IP client are POSIX code.
list(FILTER DEVICE_SOURCES EXCLUDE REGEX "/hartlink/(serial|hart_ip)\\.cpp$")
add_library(refhost STATIC ${REFHOST_SOURCES} ${DEVICE_SOURCES})
target_include_directories(refhost PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${THIRD_PARTY})
target_link_libraries(refhost PUBLIC gdxplatform)

# The online core (the loaded server and its items, values, the device session, method runs)
# with the default device compiled in.
file(GLOB SESSION_SOURCES CONFIGURE_DEPENDS online/*.cpp)
set(DEFAULT_DEVICE_CPP ${GEN}/default_device.cpp)
add_custom_command(OUTPUT ${DEFAULT_DEVICE_CPP}
                   COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_CURRENT_SOURCE_DIR}/online/default_device.json
                           -DOUT=${DEFAULT_DEVICE_CPP} -P ${CMAKE_CURRENT_SOURCE_DIR}/online/embed.cmake
                   DEPENDS online/default_device.json online/embed.cmake
                   COMMENT "Embedding the default device")
add_library(ddsession STATIC ${SESSION_SOURCES} ${DEFAULT_DEVICE_CPP})
target_link_libraries(ddsession PUBLIC refhost)

# ddhost: simulate, serve and the serial and HART-IP links answer that they are Linux only.
file(GLOB DDHOST_SOURCES CONFIGURE_DEPENDS ddhost/*.cpp)
list(FILTER DDHOST_SOURCES EXCLUDE REGEX "/resources\\.cpp$")  # reads ELF sections
list(APPEND DDHOST_SOURCES windows/ddhost_resources.cpp app/main.cpp)
file(GLOB STATION_SOURCES CONFIGURE_DEPENDS station/*.cpp)  # the station ddhost builds
list(APPEND DDHOST_SOURCES ${STATION_SOURCES})
set_source_files_properties(ddhost/version.cpp PROPERTIES
                            COMPILE_DEFINITIONS GDX_PROJECT_VERSION="${PROJECT_VERSION}")
add_executable(ddhost ${DDHOST_SOURCES})
target_link_libraries(ddhost PRIVATE ddsession refhost)
add_dependencies(ddhost GDXHVS_H11460101)

# What a late-binding client meets in the registered server (run by windows/wine_tests.sh).
add_executable(com_check windows/com_check.cpp)
target_include_directories(com_check PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(com_check PRIVATE gdxplatform)
