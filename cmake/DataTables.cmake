# DataTables.cmake - facts that the C++ and the scripts share, kept as data: a JSON data file made into a C++ header.
#
# qlff_data_header(TARGET DATA) makes TARGET an interface library whose
# include path holds the header of the data file DATA (a path relative to
# the calling folder): for "fixed-texts.json", "fixed-texts.inc", made by
# scripts/lib/data_tables.py whenever DATA or the generator changes. That
# file says what a data file holds and what the header makes of it (one
# X-macro per table); the scripts read DATA itself with its load().
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QLFF_DATA_TABLES ${CMAKE_CURRENT_LIST_DIR}/../scripts/lib/data_tables.py)

function(qlff_data_header target data)
  get_filename_component(data_path ${data} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${data} NAME_WE)
  file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${data_path})
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/data-headers/${target})
  set(header ${folder}/${stem}.inc)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${Python3_EXECUTABLE} ${QLFF_DATA_TABLES} ${data_path} ${header} ${shown}
    DEPENDS ${data_path} ${QLFF_DATA_TABLES}
    COMMENT "Making ${stem}.inc from ${shown}"
    VERBATIM)
  # As a source of its own, the header is made before anything that links TARGET is compiled.
  add_library(${target} INTERFACE ${header})
  target_include_directories(${target} INTERFACE ${folder})
endfunction()
