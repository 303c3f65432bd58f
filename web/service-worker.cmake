# Writes the page's service worker from its template: the files that it keeps,
# the SHA-256 of each in the form of the fetch's `integrity` (so that a file
# the server gives other than the release's fails the install), and the
# release's name, a digest of their names and contents and of the template,
# so that any changed byte makes a new cache. "./" is the server's answer for the folder:
# index.html.
#   cmake -DSITE_DIR=dir -DTEMPLATE=sw.js.in -DOUTPUT=sw.js -DFILES="a|b|c" -P service-worker.cmake

# "sha256-" and the digest's base64, from the digest's hexadecimal digits.
function(integrity_of_hex hex out)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" length)
  set(text "")
  set(at 0)
  while(at LESS length)
    # Three bytes (six digits) at a time; the last group is padded with "=".
    math(EXPR left "${length} - ${at}")
    if(left GREATER_EQUAL 6)
      set(digits 6)
    else()
      set(digits ${left})
    endif()
    string(SUBSTRING "${hex}" ${at} ${digits} group)
    math(EXPR value "0x${group} << (4 * (6 - ${digits}))")
    math(EXPR chars "${digits} / 2 + 1")
    foreach(shift 18 12 6 0)
      if(chars GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 char)
        string(APPEND text "${char}")
        math(EXPR chars "${chars} - 1")
      else()
        string(APPEND text "=")
      endif()
    endforeach()
    math(EXPR at "${at} + ${digits}")
  endwhile()
  set(${out} "sha256-${text}" PARENT_SCOPE)
endfunction()

string(REPLACE "|" ";" files "${FILES}")
list(SORT files)
set(listing "")
set(PG_SITE_FILES "\"./\"")
file(SHA256 "${SITE_DIR}/index.html" index_digest)
integrity_of_hex(${index_digest} index_integrity)
set(PG_SITE_INTEGRITY "\"./\": \"${index_integrity}\"")
foreach(name IN LISTS files)
  file(SHA256 "${SITE_DIR}/${name}" digest)
  integrity_of_hex(${digest} integrity)
  string(APPEND listing "${name} ${digest}\n")
  string(APPEND PG_SITE_FILES ", \"${name}\"")
  string(APPEND PG_SITE_INTEGRITY ", \"${name}\": \"${integrity}\"")
endforeach()
# The worker's own code too: a release shares its cache with no other worker,
# so that a failed install, which deletes its cache, never takes the one in use.
file(SHA256 "${TEMPLATE}" template_digest)
string(APPEND listing "sw.js ${template_digest}\n")
string(SHA256 release "${listing}")
string(SUBSTRING "${release}" 0 16 PG_SITE_RELEASE)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
