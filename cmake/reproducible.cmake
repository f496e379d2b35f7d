# Run by CPack before and after it makes each package
# (CPACK_PRE_BUILD_SCRIPTS, CPACK_POST_BUILD_SCRIPTS), so that the same
# tree packed twice gives the same bytes whatever the directory, the time
# and the umask: every member owned by root, in sorted order, readable by
# all, with the time SOURCE_DATE_EPOCH names where it is set. CPack
# itself takes that time for the members it writes, but the directories
# that the install makes follow the umask, as do the modes of the .deb's
# three members, and the tarball's order is that of the directories on
# disk and its owner whoever packs it.
set(epoch $ENV{SOURCE_DATE_EPOCH})
if(epoch AND NOT epoch MATCHES "^[0-9]+$")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not a number of seconds: ${epoch}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
  if(failed)
    list(JOIN ARGN " " line)
    message(FATAL_ERROR "failed: ${line}")
  endif()
endfunction()

# The tarball again, by GNU tar: sorted by name, owned by root, readable
# by all and writable by its owner alone, as the installed tree is.
function(repack_tarball package work)
  run(${CMAKE_COMMAND} -E make_directory ${work})
  run(tar -xzf ${package} -C ${work})
  set(time)
  if(epoch)
    set(time --mtime=@${epoch})
  endif()
  file(GLOB tops RELATIVE ${work} ${work}/*)
  execute_process(
    COMMAND tar -cf - -C ${work} --format=gnu --sort=name --owner=root:0
      --group=root:0 --mode=u=rwX,go=rX ${time} -- ${tops}
    COMMAND gzip -9n
    OUTPUT_FILE ${package} RESULTS_VARIABLE results)
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "could not pack ${package} again")
  endif()
endfunction()

# The .deb again, its members in their order and bytes, each header
# saying root, mode 644 and the time of the old one (CPack's, from
# SOURCE_DATE_EPOCH where it is set).
function(repack_deb package work)
  run(${CMAKE_COMMAND} -E make_directory ${work})
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  file(SIZE ${package} total)
  # The members' bytes, taken out by CMake's own archive reader.
  run(${CMAKE_COMMAND} -E make_directory ${work}/x)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package}
    WORKING_DIRECTORY ${work}/x RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not take the members out of ${package}")
  endif()
  set(at 8)
  set(pieces ${work}/magic)
  file(WRITE ${work}/magic "!<arch>\n")
  set(n 0)
  while(at LESS total)
    file(READ ${package} header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 0 16 name)
    string(SUBSTRING "${header}" 16 12 mtime)
    string(SUBSTRING "${header}" 48 10 size)
    string(STRIP "${name}" name)
    string(STRIP "${mtime}" mtime)
    string(STRIP "${size}" size)
    string(REGEX REPLACE "/$" "" name "${name}")
    math(EXPR n "${n} + 1")
    set(member ${work}/${n}.member)
    file(RENAME ${work}/x/${name} ${member})
    file(SIZE ${member} got)
    if(NOT got EQUAL size)
      message(FATAL_ERROR "${name} of ${package} is ${got} bytes, not ${size}")
    endif()
    string(REPEAT " " 16 blank)
    string(SUBSTRING "${name}${blank}" 0 16 f_name)
    string(SUBSTRING "${mtime}${blank}" 0 12 f_mtime)
    string(SUBSTRING "0${blank}" 0 6 f_id)
    string(SUBSTRING "100644${blank}" 0 8 f_mode)
    string(SUBSTRING "${size}${blank}" 0 10 f_size)
    file(WRITE ${work}/${n}.header
      "${f_name}${f_mtime}${f_id}${f_id}${f_mode}${f_size}`\n")
    list(APPEND pieces ${work}/${n}.header ${member})
    math(EXPR at "${at} + 60 + ${size} + ${size} % 2")
    # Members start at even offsets.
    if(size MATCHES "[13579]$")
      file(WRITE ${work}/${n}.pad "\n")
      list(APPEND pieces ${work}/${n}.pad)
    endif()
  endwhile()
  execute_process(COMMAND ${CMAKE_COMMAND} -E cat ${pieces}
    OUTPUT_FILE ${package}.new RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "could not write ${package} again")
  endif()
  file(RENAME ${package}.new ${package})
endfunction()

# Before: the tree to be packed, its directories as Debian has them.
if(NOT CPACK_PACKAGE_FILES)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
  foreach(entry ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ${entries})
    if(IS_DIRECTORY ${entry} AND NOT IS_SYMLINK ${entry})
      file(CHMOD ${entry} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
        OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    endif()
  endforeach()
  return()
endif()

# After: the packages made again.
foreach(package ${CPACK_PACKAGE_FILES})
  get_filename_component(name ${package} NAME)
  set(work ${CPACK_TOPLEVEL_DIRECTORY}/reproducible/${name})
  file(REMOVE_RECURSE ${work})
  if(package MATCHES "\\.tar\\.gz$")
    repack_tarball(${package} ${work})
  elseif(package MATCHES "\\.deb$")
    repack_deb(${package} ${work})
  endif()
  file(REMOVE_RECURSE ${work})
endforeach()
