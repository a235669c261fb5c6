# lark_name_table(TARGET LIST)
# Turns one name list (see tools/name_table.py) into a constant name table
# linked into TARGET. The list <folder>/<stem>.names yields the header
# "<folder>/<stem>.names.h" (in the build tree, which joins TARGET's include
# path) and its source; the table is rebuilt whenever the list, a list it
# takes a bit set over (@set), or the generator changes.
#
# A folder that holds lists includes this file:
#   include(${PROJECT_SOURCE_DIR}/tools/name_table.cmake)
#   lark_name_table(markup html_elements.names)
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(LARK_NAME_TABLE_TOOL ${CMAKE_CURRENT_LIST_DIR}/name_table.py)
set(LARK_LIST_TABLE_HELPER ${CMAKE_CURRENT_LIST_DIR}/list_table.py)

function(lark_name_table target list)
  get_filename_component(list_path ${list} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  get_filename_component(stem ${list_path} NAME_WE)
  get_filename_component(list_dir ${list_path} DIRECTORY)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${list_dir})
  # One object library per list, made by the first folder that asks for it,
  # so that several targets can share a table.
  string(MAKE_C_IDENTIFIER "lark_names_${folder}_${stem}" library)
  if(NOT TARGET ${library})
    set(out_dir ${PROJECT_BINARY_DIR}/${folder})
    set(header ${out_dir}/${stem}.names.h)
    set(source ${out_dir}/${stem}.names.cc)
    add_custom_command(
      OUTPUT ${header} ${source}
      COMMAND Python3::Interpreter ${LARK_NAME_TABLE_TOOL} ${list_path} ${header} ${source}
              --include-as ${folder}/${stem}.names.h --depfile ${header}.d
      DEPENDS ${list_path} ${LARK_NAME_TABLE_TOOL} ${LARK_LIST_TABLE_HELPER}
      DEPFILE ${header}.d
      COMMENT "Name table ${folder}/${stem}.names"
      VERBATIM)
    add_library(${library} OBJECT ${source} ${header})
    set_target_properties(${library} PROPERTIES POSITION_INDEPENDENT_CODE ${LARK_SHARED_LIBS})
    target_include_directories(${library} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  endif()
  target_link_libraries(${target} PUBLIC ${library})
endfunction()
