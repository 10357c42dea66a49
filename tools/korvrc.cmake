# korv_compile_resources(OUT_VAR RC_FILE [INCLUDE_DIRS dir...])
#
# Adds the command that compiles RC_FILE with korvrc into a .cpp file in the
# current binary directory and sets OUT_VAR to that file's path. The files the
# script reads (#include, POINTER) are tracked through korvrc's dependency file.
function(korv_compile_resources out_var rc_file)
  cmake_parse_arguments(RC "" "" "INCLUDE_DIRS" ${ARGN})
  get_filename_component(rc_abs ${rc_file} ABSOLUTE)
  get_filename_component(rc_name ${rc_file} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}_rc.cpp)
  set(dep ${CMAKE_CURRENT_BINARY_DIR}/${rc_name}_rc.d)
  set(include_args)
  foreach(dir ${RC_INCLUDE_DIRS})
    get_filename_component(dir_abs ${dir} ABSOLUTE)
    list(APPEND include_args -I ${dir_abs})
  endforeach()
  add_custom_command(
    OUTPUT ${out}
    COMMAND korvrc ${rc_abs} -o ${out} --depfile ${dep} ${include_args}
    DEPENDS korvrc ${rc_abs}
    DEPFILE ${dep}
    COMMENT "Compiling resources ${rc_file}"
    VERBATIM)
  set(${out_var} ${out} PARENT_SCOPE)
endfunction()
