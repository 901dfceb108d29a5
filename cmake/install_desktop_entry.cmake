# Run by `cmake --install`: writes the desktop entry with Exec naming the installed program
# under the prefix of this install, which `--prefix` may change after configuring.
set(program "${CMAKE_INSTALL_PREFIX}/${QOX_PROGRAM_SUBDIR}/qox")
if(IS_ABSOLUTE "${QOX_PROGRAM_SUBDIR}")
  set(program "${QOX_PROGRAM_SUBDIR}/qox")
endif()
set(exec "${program}")
if(NOT program MATCHES "^[A-Za-z0-9_./+-]+$")
  # A quoted argument of Exec: ", `, $ and \ escaped, then \ once more and % as %%
  # for the key's own string form.
  string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" exec "${program}")
  string(REPLACE "\\" "\\\\" exec "${exec}")
  string(REPLACE "%" "%%" exec "${exec}")
  set(exec "\"${exec}\"")
endif()
file(READ "${QOX_DESKTOP_TEMPLATE}" entry)
string(REPLACE "@QOX_INSTALLED_PROGRAM@" "${exec}" entry "${entry}")
file(WRITE "${QOX_DESKTOP_ENTRY}" "${entry}")
