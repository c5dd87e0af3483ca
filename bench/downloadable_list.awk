# The downloadable list of a master directory: every line cut to 76 characters, each run of
# description lines (ending in ".") written after the line that ends it, last line first.
BEGIN { RS = "\r\n"; ORS = "\r\n" }
/\.$/ { held[++k] = substr($0, 1, 76); next }
{
  print substr($0, 1, 76)
  for (; k > 0; k--) print held[k]
}
END { for (; k > 0; k--) print held[k] }
