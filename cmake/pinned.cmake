# tarvex_pinned_folder(<variable> <key>)
# Sets <variable> to the folder that scripts/install-deps.sh unpacks the
# package <key> of scripts/pinned-packages.conf into: the list's one owner,
# which the scripts read too. A change to the list configures anew.
set(tarvex_pinned_file ${PROJECT_SOURCE_DIR}/scripts/pinned-packages.conf)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                                              ${tarvex_pinned_file})
function(tarvex_pinned_folder variable key)
  file(STRINGS ${tarvex_pinned_file} lines REGEX "^${key}=")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${tarvex_pinned_file} has no single ${key}")
  endif()
  string(REGEX REPLACE "^${key}=" "" pin "${lines}")
  # <package> <version> <sha512> <folder> [<part>]
  separate_arguments(fields UNIX_COMMAND "${pin}")
  list(GET fields 3 folder)
  set(${variable} ${folder} PARENT_SCOPE)
endfunction()
