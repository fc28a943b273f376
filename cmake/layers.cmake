# The source folders are layers in the order a run flows; each is a static
# library that links only the layer right below it (and through it all the
# lower ones). A layer's headers are reachable only through the include root
# made for it here, which holds a link to that one folder, so a library that
# includes a header of a layer above its own fails to compile.
set(TURVEK_LAYERS common database rundesc rules load measures search analogs report app)

# turvek_layer(NAME SOURCES...): the library turvek_NAME of src/NAME.
function(turvek_layer name)
  set(root ${PROJECT_BINARY_DIR}/layers/${name})
  file(MAKE_DIRECTORY ${root})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${root}/${name} SYMBOLIC)
  add_library(turvek_${name} STATIC ${ARGN})
  target_include_directories(turvek_${name} PUBLIC ${root})
  list(FIND TURVEK_LAYERS ${name} position)
  if(position GREATER 0)
    math(EXPR below "${position} - 1")
    list(GET TURVEK_LAYERS ${below} lower)
    target_link_libraries(turvek_${name} PUBLIC turvek_${lower})
  endif()
endfunction()
