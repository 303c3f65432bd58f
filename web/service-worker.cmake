# Writes the page's service worker from its template: the files that it keeps
# and the release's name, a digest of their names and contents, so that any
# changed byte makes a new cache.
#   cmake -DSITE_DIR=dir -DTEMPLATE=sw.js.in -DOUTPUT=sw.js -DFILES="a|b|c" -P service-worker.cmake
string(REPLACE "|" ";" files "${FILES}")
list(SORT files)
set(listing "")
set(PG_SITE_FILES "\"./\"")
foreach(name IN LISTS files)
  file(SHA256 "${SITE_DIR}/${name}" digest)
  string(APPEND listing "${name} ${digest}\n")
  string(APPEND PG_SITE_FILES ", \"${name}\"")
endforeach()
string(SHA256 release "${listing}")
string(SUBSTRING "${release}" 0 16 PG_SITE_RELEASE)
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
