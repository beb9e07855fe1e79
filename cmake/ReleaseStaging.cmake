# ReleaseStaging.cmake - run by cpack on the staged release, before it is zipped.
# Writes the texts of the sources that the ZIP holds (scripts/lib/shipped_texts.py),
# the build record, signs the DLL and teskhost.exe where a certificate
# is given, writes SHA256SUMS, and makes the ZIP's times and modes fixed (so that a rebuild
# zips the same bytes).

# The staged tree, the ZIP's top folder included.
set(_top "${CPACK_TEMPORARY_DIRECTORY}")
if(NOT EXISTS "${_top}/qlffhook.dll")
  message(FATAL_ERROR "release staging: no qlffhook.dll in ${_top}")
endif()

# The build record: what the sources are now, when the ZIP is made, then the
# tools of the configuration, and how to rebuild.
execute_process(COMMAND "${CPACK_QLFF_PYTHON}" "${CPACK_QLFF_SOURCE_DIR}/scripts/lib/source-state.py"
                        "${CPACK_QLFF_SOURCE_DIR}"
  OUTPUT_VARIABLE _sources RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "release staging: the state of the sources cannot be read")
endif()
if(EXISTS "${CPACK_QLFF_BUILT_FROM}")
  file(READ "${CPACK_QLFF_BUILT_FROM}" _built_from)
endif()
if(NOT _sources STREQUAL "${_built_from}")
  message(FATAL_ERROR "release staging: the sources are not those the binaries were built from; build again, "
                      "then package.\nbuilt from:\n${_built_from}now:\n${_sources}")
endif()
# The documents, the schema, the header and the .def, from the same tree:
# each document's links to the others renamed as the ZIP names them.
execute_process(COMMAND "${CPACK_QLFF_PYTHON}" "${CPACK_QLFF_SOURCE_DIR}/scripts/lib/shipped_texts.py" stage
                        "${CPACK_QLFF_SOURCE_DIR}" "${_top}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "release staging: the texts of the sources could not be written")
endif()
file(READ "${CPACK_QLFF_BUILD_TOOLS}" _tools)
file(WRITE "${_top}/BUILD-RECORD.txt"
"qlffhook ${CPACK_PACKAGE_VERSION}, 32-bit Windows: what this release was built from and with
${_sources}${_tools}To rebuild this ZIP byte for byte: check out the commit on a machine with the
same versions of these tools (Debian 12 packages give them), then run
SOURCE_DATE_EPOCH=<the value above> scripts/release
and compare with cmp; diffoscope shows where two ZIPs differ. A signed
release cannot be rebuilt byte for byte: its signature is new each time.
")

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
