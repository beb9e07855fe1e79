# ReleaseStaging.cmake - run by cpack on the staged release, before it is zipped.
# Signs the DLL and teskhost.exe where a certificate is given, writes
# SHA256SUMS, and makes the ZIP's times and modes fixed (so that a rebuild
# zips the same bytes).

# The staged tree, the ZIP's top folder included.
set(_top "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT EXISTS "${_top}/qlffhook.dll")
  message(FATAL_ERROR "release staging: no qlffhook.dll in ${_top}")
endif()

if(DEFINED ENV{QLFF_SIGN_CERT} OR DEFINED ENV{QLFF_SIGN_KEY})
  execute_process(COMMAND "${CPACK_QLFF_SIGN_SCRIPT}" "${_top}/qlffhook.dll" "${_top}/teskhost.exe"
    RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "release staging: signing failed")
  endif()
  execute_process(COMMAND osslsigncode --version OUTPUT_VARIABLE _signer ERROR_VARIABLE _signer)
  string(REGEX REPLACE "\n.*" "" _signer "${_signer}")
  file(APPEND "${_top}/BUILD-RECORD.txt" "signed: with ${_signer}\n")
else()
  message(STATUS "release: unsigned (no QLFF_SIGN_CERT and QLFF_SIGN_KEY)")
  file(APPEND "${_top}/BUILD-RECORD.txt" "signed: no\n")
endif()

file(GLOB_RECURSE _files RELATIVE "${_top}" "${_top}/*")
list(REMOVE_ITEM _files SHA256SUMS)
list(SORT _files)
set(_sums "")
foreach(_file IN LISTS _files)
  file(SHA256 "${_top}/${_file}" _sum)
  string(APPEND _sums "${_sum}  ${_file}\n")
endforeach()
file(WRITE "${_top}/SHA256SUMS" "${_sums}")

# cpack's ZIP writer gives every entry the time SOURCE_DATE_EPOCH says
# (otherwise the files' own times): set it here from the configured commit
# time, for a package made without it in the environment. The modes come
# from the umask; they are fixed too.
set(ENV{SOURCE_DATE_EPOCH} "${CPACK_QLFF_SOURCE_DATE_EPOCH}")
execute_process(COMMAND chmod -R u=rwX,go=rX "${_top}" RESULT_VARIABLE _chmod)
if(NOT _chmod EQUAL 0)
  message(FATAL_ERROR "release staging: could not set the files' modes")
endif()
