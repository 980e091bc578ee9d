# Run by CPack on the staged tree before it makes the .deb: what Debian's
# helpers do to a package after installing it.  The programs lose their
# symbols, debug information and the compiler's .comment and .note
# sections; the changelog goes in compressed; documentation over 4 KB is
# compressed, except the examples, which a user copies and runs as they are.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${root}/${CPACK_LEX_DOCDIR})

file(GLOB programs ${root}/bin/*)
foreach(program ${programs})
  execute_process(COMMAND ${CPACK_LEX_STRIP} --remove-section=.comment --remove-section=.note
                          ${program}
                  RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not strip ${program}")
  endif()
endforeach()

# gzip_into(SOURCE TARGET): TARGET is SOURCE compressed, with no name or time
# in its header, so that the same source gives the same package.
function(gzip_into source target)
  execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "could not compress ${source}")
  endif()
endfunction()

gzip_into(${CPACK_LEX_SOURCE_DIR}/packaging/debian/changelog ${doc}/changelog.Debian.gz)
file(GLOB docs LIST_DIRECTORIES false ${doc}/*)
foreach(file ${docs})
  file(SIZE ${file} size)
  if(size GREATER 4096 AND NOT file MATCHES "\\.gz$")
    gzip_into(${file} ${file}.gz)
    file(REMOVE ${file})
  endif()
endforeach()

# Lintian's overrides for this package: only in the package, where lintian
# looks for them.
# (file(INSTALL) would put it under DESTDIR, which is the staged tree.)
set(overrides ${root}/share/lintian/overrides)
file(MAKE_DIRECTORY ${overrides})
file(COPY_FILE ${CPACK_LEX_SOURCE_DIR}/packaging/debian/lintian-overrides ${overrides}/lexsuite)
file(CHMOD ${overrides}/lexsuite PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
