# zep_add_resources(<target> <description>)
# Compiles a module's resource description (a .rc text file of tools/zeprc, with its images
# and data files beside it) into the target, so that the module carries its own resources.
function(zep_add_resources TARGET DESCRIPTION)
  get_filename_component(rc ${DESCRIPTION} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${TARGET}.resources)
  add_custom_command(
    OUTPUT ${out}.cpp ${out}.bin
    COMMAND zeprc ${rc} ${out}.bin ${out}.cpp ${out}.d
    DEPENDS zeprc ${rc}
    DEPFILE ${out}.d
    COMMENT "Compiling the resources of ${TARGET}"
    VERBATIM)
  target_sources(${TARGET} PRIVATE ${out}.cpp)
endfunction()
