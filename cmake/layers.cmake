# The layers of platform/ are included by their names: "res/...", "os/...",
# "ui/...". A library exports only its own layer, never all of platform/:
# korv_export_layer gives it a directory of the build tree that holds one
# link, named after the layer, to the layer's folder. So a target can include
# a layer's headers only when it links a library of that layer, and a
# forbidden include (a format reading "os/...", the process table reading
# "ui/...") fails to compile.
function(korv_export_layer target layer)
  set(dir ${CMAKE_BINARY_DIR}/include/${layer})
  if(NOT IS_SYMLINK ${dir}/${layer})
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/platform/${layer} ${dir}/${layer} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${dir})
endfunction()
