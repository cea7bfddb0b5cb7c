# Writes OUT, the package's content keys: the public key files listed in IN (separated by "|"),
# one after the other.
string(REPLACE "|" ";" files "${IN}")
file(WRITE "${OUT}" "")
foreach(key IN LISTS files)
  file(READ "${key}" text)
  file(APPEND "${OUT}" "${text}")
endforeach()
