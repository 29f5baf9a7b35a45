# The host boundary, checked on what the compiler includes and on what the objects use. The
# build runs this for every source of a library of the core or of a program's routines before
# any of them is compiled, and for the core's objects before the library is archived
# (quotaline_keep_off_the_host in CMakeLists.txt):
#   cmake -Dsettings=FILE -Dsource=SOURCE -Dstamp=STAMP -P keep_off_the_host.cmake
#   cmake -Dsettings=FILE -P keep_off_the_host.cmake          (the objects and the environment)
# FILE, written when the build is generated, sets `library`, `compiler`, `flags` (the library's
# preprocessor flags), `sources`, `objects`, `nm`, `top` (the source tree) and `system_dirs` (the
# compiler's own include folders). STAMP is made when SOURCE passes, with STAMP.d, the headers
# it was checked with, beside it.
#
# A source is preprocessed with -dI, which keeps every #include the preprocessor acted on in the
# file where it stands, after macros and however it was spaced, even one that an include guard
# then skips; the line markers say which file each one stands in and which file it entered. A
# file of the tree may not include a header of common/host, nor a POSIX terminal, descriptor,
# process or signal header. What the system's own headers include is theirs to include: <string>
# reaches sys/types.h.
cmake_minimum_required(VERSION 3.25)
include("${settings}")

# The system's headers that belong to the host, named as under an include folder: these, with or
# without ".h" (termio, wait and syscall are other names of termios.h and of sys/ headers; the
# curses ones are ncurses'), and all of sys/ and of ncurses' folders.
set(host_only_headers termios termio unistd fcntl poll signal csignal spawn dirent pty langinfo
                      wait syscall term termcap curses[a-z]* ncurses)
list(JOIN host_only_headers "|" host_only_header)
set(host_only_header "^(${host_only_header})(\\.h)?$|^(sys|ncursesw?)/")
# What reads or changes the environment, as a library's objects would use it.
set(environment_symbols getenv secure_getenv environ __environ setenv unsetenv putenv clearenv)

file(REAL_PATH "${top}" top)
set(host_folder "${top}/common/host/")
set(include_folders "")
foreach(folder IN LISTS system_dirs)
  file(REAL_PATH "${folder}" real)
  list(APPEND include_folders "${real}/")
endforeach()

function(starts_with text prefix out)
  string(FIND "${text}" "${prefix}" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The file the compiler names, as a real path; names such as "<built-in>" are no file.
function(real_file name out)
  if(name MATCHES "^<")
    set(${out} "" PARENT_SCOPE)
  else()
    file(REAL_PATH "${name}" real)
    set(${out} "${real}" PARENT_SCOPE)
  endif()
endfunction()

# Where an include that an include guard skipped leads: the folder of the file it stands in for
# a quoted name, then the include folders, as the compiler looks. Where none holds it, the name
# as written is judged.
function(find_skipped spelled includer out)
  string(REGEX REPLACE "^[<\"](.*)[>\"]$" "\\1" name "${spelled}")
  set(candidates "")
  if(IS_ABSOLUTE "${name}")
    list(APPEND candidates "${name}")
  elseif(spelled MATCHES "^\"")
    get_filename_component(folder "${includer}" DIRECTORY)
    list(APPEND candidates "${folder}/${name}")
  endif()
  foreach(folder IN LISTS search_folders)
    list(APPEND candidates "${folder}/${name}")
  endforeach()
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      file(REAL_PATH "${candidate}" real)
      set(${out} "${real}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Why a file of the tree may not include the header at `path` (a real path, or a name no folder
# was found to hold), or "".
function(why_refused path out)
  set(${out} "" PARENT_SCOPE)
  if(NOT IS_ABSOLUTE "${path}")
    if(path MATCHES "${host_only_header}")
      set(${out} "a POSIX terminal, descriptor, process or signal header" PARENT_SCOPE)
    endif()
    return()
  endif()
  starts_with("${path}" "${host_folder}" on_host)
  if(on_host)
    set(${out} "a header of the host (common/host)" PARENT_SCOPE)
    return()
  endif()
  starts_with("${path}" "${top}/" in_tree)
  if(in_tree)
    return()
  endif()
  # Named by the longest include folder that holds it: /usr/include/x86_64-linux-gnu/sys/stat.h
  # is sys/stat.h.
  set(name "")
  foreach(folder IN LISTS include_folders)
    starts_with("${path}" "${folder}" under)
    if(under)
      string(LENGTH "${folder}" length)
      string(SUBSTRING "${path}" ${length} -1 rest)
      string(LENGTH "${name}" best)
      string(LENGTH "${rest}" this)
      if(name STREQUAL "" OR this LESS best)
        set(name "${rest}")
      endif()
    endif()
  endforeach()
  if(name STREQUAL "")
    get_filename_component(name "${path}" NAME)
  endif()
  if(name MATCHES "${host_only_header}")
    set(${out} "a POSIX terminal, descriptor, process or signal header" PARENT_SCOPE)
  endif()
endfunction()

function(relative_to_top path out)
  file(RELATIVE_PATH relative "${top}" "${path}")
  set(${out} "${relative}" PARENT_SCOPE)
endfunction()

set(refusals "")

# Judges the include `spelled` that stood in the last file of the list named `chain` and led to
# `path`; a refusal joins `refusals`.
function(judge_include spelled chain path)
  why_refused("${path}" why)
  if(why STREQUAL "")
    return()
  endif()
  set(shown_chain "")
  foreach(file IN LISTS ${chain})
    real_file("${file}" real)
    relative_to_top("${real}" relative)
    list(APPEND shown_chain "${relative}")
  endforeach()
  list(POP_FRONT shown_chain from)
  set(through "")
  if(shown_chain)
    list(JOIN shown_chain " and " through)
    set(through ", through ${through},")
  endif()
  list(APPEND refusals "${from}${through} includes ${spelled} (${path}), ${why}")
  set(refusals "${refusals}" PARENT_SCOPE)
endfunction()

# The tree's own folders first, then the compiler's: where a skipped include is looked for.
set(search_folders "")
foreach(flag IN LISTS flags)
  if(flag MATCHES "^-I(.+)$" OR flag MATCHES "^-isystem(.+)$")
    list(APPEND search_folders "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(APPEND search_folders ${system_dirs})

# A source of the library, by what it includes.
function(check_includes)
  file(REMOVE "${stamp}")
  get_filename_component(stamp_folder "${stamp}" DIRECTORY)
  file(MAKE_DIRECTORY "${stamp_folder}")
  execute_process(COMMAND ${compiler} ${flags} -E -dI -MD -MF "${stamp}.d" -MT "${stamp}" "${source}"
                  OUTPUT_VARIABLE preprocessed ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${library}: the host boundary could not be checked, since ${source} "
                        "does not preprocess:\n${errors}")
  endif()
  # Only the line markers that enter (1) or leave (2) a file, and the include lines, matter.
  string(REPLACE ";" "," preprocessed "${preprocessed}")
  string(REGEX MATCHALL "\n#(include|include_next|import) [^\n]*|\n# [0-9]+ \"[^\"\n]*\" [12][^\n]*"
         lines "\n${preprocessed}")
  set(stack "${source}")
  set(pending "")  # an include of a file of the tree, until its file is entered or skipped
  foreach(line IN LISTS lines)
    if(line MATCHES "^\n# [0-9]+ \"([^\"]*)\" ([12])")
      set(entered "${CMAKE_MATCH_1}")
      set(enters "${CMAKE_MATCH_2}")
      if(NOT pending STREQUAL "")
        if(enters STREQUAL "1")
          real_file("${entered}" path)
        else()
          find_skipped("${pending}" "${pending_includer}" path)
        endif()
        judge_include("${pending}" pending_chain "${path}")
        set(pending "")
      endif()
      if(enters STREQUAL "1")
        list(APPEND stack "${entered}")
      else()
        list(POP_BACK stack)
      endif()
    elseif(line MATCHES "^\n#[a-z_]+ ([<\"][^>\"]*[>\"])")
      set(spelled "${CMAKE_MATCH_1}")
      if(NOT pending STREQUAL "")
        find_skipped("${pending}" "${pending_includer}" path)
        judge_include("${pending}" pending_chain "${path}")
        set(pending "")
      endif()
      list(GET stack -1 includer_name)
      if(NOT includer_name STREQUAL last_includer_name)
        set(last_includer_name "${includer_name}")
        real_file("${includer_name}" last_includer)
      endif()
      set(includer "${last_includer}")
      starts_with("${includer}" "${top}/" in_tree)
      starts_with("${includer}" "${host_folder}" on_host)
      if(in_tree AND NOT on_host)
        set(pending "${spelled}")
        set(pending_includer "${includer}")
        set(pending_chain "${stack}")
      endif()
    endif()
  endforeach()
  if(NOT pending STREQUAL "")
    find_skipped("${pending}" "${pending_includer}" path)
    judge_include("${pending}" pending_chain "${path}")
  endif()
  set(refusals "${refusals}" PARENT_SCOPE)
endfunction()

# The library's objects, by the symbols they take from elsewhere: none may touch the process
# environment.
function(check_environment)
  execute_process(COMMAND ${nm} --undefined-only ${objects}
                  OUTPUT_VARIABLE undefined ERROR_VARIABLE errors RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${library}: ${nm} could not read the objects:\n${errors}")
  endif()
  string(REPLACE ";" "," undefined "${undefined}")
  string(REPLACE "\n" ";" undefined "${undefined}")
  list(GET objects 0 object)  # nm names the object only when it reads more than one
  foreach(line IN LISTS undefined)
    if(line MATCHES "^(.*\\.o):$")
      set(object "${CMAKE_MATCH_1}")
    elseif(line MATCHES " U ([A-Za-z_]+)$" AND CMAKE_MATCH_1 IN_LIST environment_symbols)
      set(symbol "${CMAKE_MATCH_1}")
      # An object is named after its source: CMakeFiles/<library>.dir/core/dospath.cpp.o.
      string(REGEX REPLACE "^.*/CMakeFiles/[^/]+\\.dir/(.*)\\.o$" "\\1" from "${object}")
      foreach(source IN LISTS sources)
        string(LENGTH "${source}" length)
        string(LENGTH "/${from}" tail)
        math(EXPR at "${length} - ${tail}")
        if(at GREATER_EQUAL 0)
          string(SUBSTRING "${source}" ${at} -1 ending)
          if(ending STREQUAL "/${from}")
            relative_to_top("${source}" from)
            break()
          endif()
        endif()
      endforeach()
      list(APPEND refusals "${from} uses ${symbol}, the process environment, which only the host reads")
    endif()
  endforeach()
  set(refusals "${refusals}" PARENT_SCOPE)
endfunction()

if(DEFINED source)
  check_includes()
else()
  check_environment()
endif()

if(refusals)
  list(JOIN refusals "\n  " shown)
  message(FATAL_ERROR
          "${library} crosses the host boundary:\n  ${shown}\n"
          "The core and the programs' routines stand on the C++ standard library alone; only "
          "common/host and the programs' main.cpp touch the system.")
endif()
if(DEFINED source)
  file(TOUCH "${stamp}")
endif()
