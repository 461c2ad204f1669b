# The program's names and version: the one source for the app's package information (stamped
# into platform/ui) and for the Windows program file's resources (tzm_windows_resources).
include_guard(GLOBAL)

set(TZM_APP_VERSION "2026.04.01" CACHE STRING "Version of the program (digits and dots)")
set(TZM_APP_BUILD_NUMBER "260401002" CACHE STRING "Build number shown beside the version")
set(TZM_PRODUCT_NAME "Tessamir Dev" CACHE STRING "Product name of the program file")
# The maker's name belongs to whoever ships the program: nothing is built in.
set(TZM_COMPANY_NAME "" CACHE STRING "Company name in the program file's version block")
set(TZM_PROGRAM_FILE_NAME "tessamir.exe")

# The product version is the version, "+" and the build number; the app splits it again.
set(TZM_PRODUCT_VERSION "${TZM_APP_VERSION}+${TZM_APP_BUILD_NUMBER}")

# tzm_windows_resources(<target> <icon.ico>)
# Generates the program file's resources (version block, icon group 101, manifest) into the build
# folder and adds them to <target>. The .rc and the manifest are generated on every platform, so
# they can be read here; only a Windows toolchain compiles them.
function(tzm_windows_resources target icon)
  set(source "${PROJECT_SOURCE_DIR}/runner/windows")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/windows")
  # VERSIONINFO's numeric form holds four 16-bit fields: the version's parts, then 0 (the build
  # number does not fit; the text form carries it).
  string(REPLACE "." ";" parts "${TZM_APP_VERSION}")
  set(numeric "")
  foreach(part IN LISTS parts)
    math(EXPR part "${part}")  # drops leading zeros
    list(APPEND numeric "${part}")
  endforeach()
  list(LENGTH numeric count)
  while(count LESS 4)
    list(APPEND numeric 0)
    list(LENGTH numeric count)
  endwhile()
  list(JOIN numeric "," TZM_RC_VERSION_NUMBERS)
  # A double quote inside a resource string is written twice.
  foreach(name TZM_PRODUCT_NAME TZM_COMPANY_NAME TZM_PRODUCT_VERSION TZM_PROGRAM_FILE_NAME)
    string(REPLACE "\"" "\"\"" rc_${name} "${${name}}")
  endforeach()
  set(TZM_RC_ICON "${icon}")
  set(TZM_RC_MANIFEST "${out}/tessamir.exe.manifest")
  configure_file("${source}/tessamir.exe.manifest" "${TZM_RC_MANIFEST}" COPYONLY)
  configure_file("${source}/tessamir.rc.in" "${out}/tessamir.rc" @ONLY)
  if(WIN32)
    target_sources(${target} PRIVATE "${out}/tessamir.rc")
    set_target_properties(${target} PROPERTIES WIN32_EXECUTABLE ON)
    if(MSVC)
      # The .rc carries the manifest; the linker must not add a second one.
      target_link_options(${target} PRIVATE /MANIFEST:NO)
    endif()
  endif()
endfunction()
