# The duplicate report of a master directory without lines that read "zzzz" or "zzzzzzzz":
# for every key (the first 15 characters; a lone "." is no key) that stands on several
# lines, the first line paired with each later one, in the order of the first line.
BEGIN { RS = "\r\n" }
{
  key = substr($0, 1, 15)
  if (key == ".") next
  if (key in first) {
    f = first[key]
    later[f, ++count[f]] = NR
  } else {
    first[key] = NR
    keyOf[NR] = key
  }
}
END {
  for (f = 1; f <= NR; f++)
    if (f in count)
      for (c = 1; c <= count[f]; c++)
        printf "%s on line  %d  and on line  %d \r\n", keyOf[f], f, later[f, c]
}
