# What the installer carries: the payload archive, the install configuration
# and the licence text, chosen by the cache variables INSTALLER_PAYLOAD,
# INSTALLER_CONFIG and INSTALLER_LICENSE.
#
# Bad inputs stop the configure step with "<VARIABLE>: <path>: <problem>".
# The checking functions need no project, so they also run under "cmake -P".

# Stops unless <path> is an existing, readable, non-empty regular file.
function(kd_require_readable_file variable path)
    if(path STREQUAL "")
        message(FATAL_ERROR "${variable}: no file given")
    endif()
    if(IS_DIRECTORY "${path}")
        message(FATAL_ERROR "${variable}: ${path}: is a directory, not a file")
    endif()
    # EXISTS is false for an unreadable file too, so let the read tell why.
    execute_process(COMMAND "${CMAKE_COMMAND}" -E cat "${path}"
        OUTPUT_QUIET ERROR_VARIABLE error RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        if(error MATCHES "no such file or directory")
            message(FATAL_ERROR "${variable}: ${path}: file does not exist")
        endif()
        string(REGEX REPLACE "^.*: ([^:]+) \\(ignoring\\).*$" "\\1" reason "${error}")
        string(STRIP "${reason}" reason)
        message(FATAL_ERROR "${variable}: ${path}: file cannot be read (${reason})")
    endif()
    file(SIZE "${path}" size)
    if(size EQUAL 0)
        message(FATAL_ERROR "${variable}: ${path}: file is empty")
    endif()
endfunction()

# Stops the configure step unless the install configuration is a readable
# file. What it says is checked at build time by kd_add_config_check, with
# the installer's own reader.
function(kd_check_install_config variable path)
    kd_require_readable_file(${variable} "${path}")
endfunction()

# Adds a target <target> that runs kdconfigcheck on <path> whenever the file
# changes: a configuration the installer would refuse (not well-formed XML, a
# missing setting, a name that would leave its folder, a bad URL scheme)
# stops the build with "INSTALLER_CONFIG: <path>: <problem>", the problem
# naming the element.
function(kd_add_config_check target path)
    set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.stamp")
    add_custom_command(OUTPUT "${stamp}"
        COMMAND kdconfigcheck "${path}"
        COMMAND "${CMAKE_COMMAND}" -E touch "${stamp}"
        DEPENDS kdconfigcheck "${path}"
        COMMENT "Checking the install configuration ${path}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS "${stamp}")
endfunction()

# Writes <content> to <file> unless the file holds it already, so that
# rules depending on the file run again only when it changes.
function(kd_write_if_changed file content)
    set(old "")
    if(EXISTS "${file}")
        file(READ "${file}" old)
    endif()
    if(NOT old STREQUAL content)
        file(WRITE "${file}" "${content}")
    endif()
endfunction()

# Sets <out_kind> to "demo", "directory" or "zip" for the payload <path>,
# and <out_path> to its absolute path; stops on anything else.
function(kd_payload_kind out_kind out_path path)
    if(path STREQUAL "")
        set(${out_kind} demo PARENT_SCOPE)
        set(${out_path} "" PARENT_SCOPE)
        return()
    endif()
    get_filename_component(path "${path}" ABSOLUTE)
    if(IS_DIRECTORY "${path}")
        set(${out_kind} directory PARENT_SCOPE)
    elseif(path MATCHES "\\.[zZ][iI][pP]$")
        kd_require_readable_file(INSTALLER_PAYLOAD "${path}")
        set(${out_kind} zip PARENT_SCOPE)
    elseif(EXISTS "${path}")
        message(FATAL_ERROR "INSTALLER_PAYLOAD: ${path}: neither a directory nor a .zip file")
    else()
        message(FATAL_ERROR "INSTALLER_PAYLOAD: ${path}: does not exist")
    endif()
    set(${out_path} "${path}" PARENT_SCOPE)
endfunction()

# Adds the build rule for <output> (the archive compiled into the installer)
# and a target <target> that makes it:
# - demo: the staged demo product, packed by kdpack after demo_payload;
# - directory: packed by kdpack, again whenever a file in it changes or the
#   set of files changes (re-globbed on every build);
# - zip: checked by "kdpack --check", then used as it is (whatever its methods).
# Directories are packed with INSTALLER_PAYLOAD_METHOD (deflate or zstd).
# A payload that breaks the archive rules stops the build with kdpack's
# message naming the entry.
function(kd_add_payload_archive target output)
    kd_payload_kind(kind source "${INSTALLER_PAYLOAD}")
    if(NOT INSTALLER_PAYLOAD_METHOD MATCHES "^(deflate|zstd)$")
        message(FATAL_ERROR "INSTALLER_PAYLOAD_METHOD: ${INSTALLER_PAYLOAD_METHOD}: neither deflate nor zstd")
    endif()
    # Another method packs again: the packing depends on a file naming it.
    set(method_file "${CMAKE_CURRENT_BINARY_DIR}/payload-method.txt")
    kd_write_if_changed("${method_file}" "${INSTALLER_PAYLOAD_METHOD}")
    if(kind STREQUAL "demo")
        add_custom_command(OUTPUT "${output}"
            COMMAND kdpack --method ${INSTALLER_PAYLOAD_METHOD} "${KD_DEMO_PAYLOAD_DIR}" "${output}"
            DEPENDS kdpack demo_payload "${KD_DEMO_PAYLOAD_STAMP}" "${method_file}"
            COMMENT "Packing the demo product into ${output}"
            VERBATIM)
    elseif(kind STREQUAL "directory")
        file(GLOB_RECURSE entries LIST_DIRECTORIES true CONFIGURE_DEPENDS "${source}/*")
        set(files "")
        foreach(entry IN LISTS entries)
            # Links are left to kdpack, which refuses them with a clear message.
            if(NOT IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
                list(APPEND files "${entry}")
            endif()
        endforeach()
        # A changed set of entries (an added, removed or renamed file or
        # folder) changes this listing and so repacks, even when no
        # remaining file is newer than the archive.
        set(listing_file "${CMAKE_CURRENT_BINARY_DIR}/payload-entries.txt")
        string(REPLACE ";" "\n" listing "${entries}")
        kd_write_if_changed("${listing_file}" "${listing}")
        add_custom_command(OUTPUT "${output}"
            COMMAND kdpack --method ${INSTALLER_PAYLOAD_METHOD} "${source}" "${output}"
            DEPENDS kdpack "${listing_file}" "${method_file}" ${files}
            COMMENT "Packing ${source} into ${output}"
            VERBATIM)
    else()
        add_custom_command(OUTPUT "${output}"
            COMMAND kdpack --check "${source}"
            COMMAND "${CMAKE_COMMAND}" -E copy "${source}" "${output}"
            DEPENDS kdpack "${source}"
            COMMENT "Checking ${source} and taking it as ${output}"
            VERBATIM)
    endif()
    add_custom_target(${target} DEPENDS "${output}")
endfunction()
