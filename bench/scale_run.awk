# The floor for the scale runs of tools/bench.sh: a mawk program that writes what quotaline writes
# for them, byte for byte, with none of its screen work: the bulletin (header, one row per record,
# footer) and the transcript of the dialog.
#
# It knows the answers those runs give and no others: at each level Enter or Y (then a fee) or N,
# a comment (or none), and N for the menus. Paths in QUOTALIN.CFG are taken as plain names.
#
#   mawk -v clock=HH:MM -v stamp=Mon/YYYY -f scale_run.awk < answers > transcript
#
# `clock` is the time the screen frame shows and `stamp` the month the bulletin is valid as of;
# tools/bench.sh gives the ones quotaline's own run used, so the two outputs can be compared.

# QUOTALIN.CFG's lines in order: the limits file, the board, the sysop, the bulletin.
function NextConfigLine(    line) {
  getline line < "QUOTALIN.CFG"
  sub(/\r$/, "", line)
  return line
}

function Blanks(n) {
  return sprintf("%" n "s", "")
}

function Rule(left, right,    line) {
  line = sprintf("%71s", "")
  gsub(/ /, "\304", line)
  return "@X00  @X1F" left line right "@X00"
}

function BlankBoxLine() {
  return "@X00  @X1F\263" Blanks(71) "\263@X00"
}

function Bulletin(line) {
  printf "%s\r\n", line > bulletin
}

# The dialog's answer, as the transcript gives it after "> " (as every line, without trailing
# blanks).
function Answer(    line, shown) {
  if ((getline line) <= 0) {
    print "scale_run.awk: the answers ran out" > "/dev/stderr"
    exit 1
  }
  sub(/\r$/, "", line)
  shown = "> " line
  sub(/ +$/, "", shown)
  print shown
  return line
}

function Header() {
  Bulletin("@CLS@ @BREAKOFF@ @MOREON@")
  Bulletin("@X00" Blanks(25) "@X0CYour Security Level is: @X0E@SECURITY@" Blanks(12) "@X00")
  Bulletin(Rule("\332", "\277"))
  Bulletin(sprintf("@X00  @X1F\263 Daily Limits for  @X1E%-52.52s@X1F\263@X00", bbs))
  Bulletin(BlankBoxLine())
  Bulletin("@X00  @X1F\263  Cost   Security  Time      Calls     Time        Files      Bytes    \263@X00")
  Bulletin("@X00  @X1F\263   $$    Level     Per Day   Per Day   Per Call    Per Day    Per Day  \263@X00")
  Bulletin(BlankBoxLine())
  print "  Answer /Q at a level to quit now"
  print "Fee & Limit Bulletin"
  print "Quotaline v2.02"
  print clock
  print sysop " SysOp of " bbs
}

function Row(fee, item,    cost) {
  cost = (substr(fee, 1, 1) == "0") ? " Free!" : fee
  Bulletin(sprintf("@X00  @X1F\263@X1C %6s@X1F  %-8.8s  %-8.8s  %-8.8s  %-9.9s   %-8.8s   %-8.8s \263",
                   cost, item[1], item[2], item[3], item[4], item[5], item[6]))
}

# One level: the question, and when it is accepted the fee and its row.
function Level(item,    answer, fee) {
  print "Note: Press <\342\224\200\342\224\230 To Accept Current Security Level,"
  print "      Press N   To Decline Current Security Level."
  print "      Press /Q To Quit Quotaline now."
  print "Insert Security Level " item[1] " ? (Y/n)"
  answer = toupper(Answer())
  if (answer == "N") return
  print "Note: Here You Must Input The Registration Fee"
  print "      For Security Level " item[1] ". Input 0 If Security"
  print "      Level " item[1] " Does Not Have A Fee."
  print "Cost For Security Level " item[1] ":"
  fee = Answer()
  Row(fee == "" ? "0" : fee, item)
}

function Footer(    comment, lead) {
  print "Note:  You May Optionally Input A SINGLE Line"
  print "       Of Text To Be Added To The Bulletin."
  print "       Eg: `Please Download REGISTER.ZIP For More Information.'"
  print "       Press <ENTER> For No Comment."
  print "Comment To Appear At Bottom Of Bulletin:"
  comment = Answer()
  gsub(/^ +| +$/, "", comment)
  Bulletin(BlankBoxLine())
  if (length(comment) > 0) {
    lead = int((68 - length(comment)) / 2)
    Bulletin(sprintf("@X00  @X1F\263@X1E  %-67.67s@X1F  \263", Blanks(lead) comment))
  }
  Bulletin("@X00  @X1F\263" Blanks(25) "@X17Valid as of: " stamp Blanks(25) "@X1F\263@X00")
  Bulletin("@X00  @X1F\263@X19              Fees and limits set out by Quotaline v2.02               @X1F\263@X00")
  Bulletin(Rule("\300", "\331"))
  Bulletin("@X00  @X05@PAUSE@@CLS@")
  print "Note:  This Only Needs To Be Done Once Provided"
  print "       You have Not Deleted The Entry For This"
  print "       Bulletin Using TriMAN Or Some Other Means."
  print "Update BULLETIN.MNU..? (N/y)"
  Answer()
  print "Quotaline v2.02 - fee and daily-limit bulletins for TriBBS"
  print "Thank you for using Quotaline."
}

BEGIN {
  limits = NextConfigLine()
  bbs = NextConfigLine()
  sysop = NextConfigLine()
  bulletin = NextConfigLine()
  Header()
  while ((getline line < limits) > 0) {
    sub(/\r$/, "", line)
    split(line, item, ",")
    for (i = 2; i <= 6; i++) if (item[i] == "0") item[i] = "No Limit"
    Level(item)
  }
  Footer()
}
