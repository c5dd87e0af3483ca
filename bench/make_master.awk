# Makes a master directory of `lines` lines (CR LF) from a library listing with the columns
# disk, title, name, size, date (tab-separated, "#" lines and the header skipped). Each disk
# opens with its title as a description line; every file is an entry line with its
# category code at column 77; every seventh file gets a description line of its own after
# it. The listing is used round after round, each round with other first letters of the
# names, until the count is reached.
BEGIN { FS = "\t"; letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" }
/^#/ || $1 == "disk" { next }
{ rows++; disk[rows] = $1; title[rows] = $2; name[rows] = $3; size[rows] = $4; date[rows] = $5 }
function emit(text) {
  if (written >= lines) return
  printf "%s\r\n", text
  written++
}
END {
  if (rows == 0) { print "make_master.awk: the library listing is empty" > "/dev/stderr"; exit 1 }
  for (round = 0; written < lines; round++) {
    lastDisk = ""
    for (r = 1; r <= rows && written < lines; r++) {
      if (disk[r] != lastDisk) {
        emit("  Disk " disk[r] ": " title[r] ".")
        lastDisk = disk[r]
      }
      n = name[r]
      if (round > 0) {
        at = (index(letters, substr(n, 1, 1)) + round - 1) % length(letters) + 1
        n = substr(letters, at, 1) substr(n, 2)
      }
      d = date[r]
      if (length(d) == 7) d = "0" d
      emit(sprintf("%-13s%8s  %s  %-43.43sUPL", n, size[r], d, title[r]))
      if (r % 7 == 0) emit("  " n " comes with notes of its own, on disk " disk[r] ".")
    }
  }
}
