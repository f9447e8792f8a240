/* FILENAME: HARBOUR.DBF */

/* declare variables */
priv cWide, cMemo_text, cCode, nAmount, xOdd 

/* initialize variables */
cWide       := spac(256)
cMemo_text  := spac(65534)
cCode       := spac(255)
nAmount     := 0

/* fill variables with field data */
cWide       := harbour->wide
cMemo_text  := harbour->memo_text
cCode       := harbour->code
nAmount     := harbour->amount
xOdd        := harbour->odd

/* put variables into fields */
harbour->wide       := cWide
harbour->memo_text  := cMemo_text
harbour->code       := cCode
harbour->amount     := nAmount
harbour->odd        := xOdd
dbcommit()

/* create structure array */
aDbf  := {}

aadd(aDbf, { "wide      ","C",256,  0 } )
aadd(aDbf, { "memo_text ","C",65534,  0 } )
aadd(aDbf, { "code      ","C",255,  0 } )
aadd(aDbf, { "amount    ","N", 12,  4 } )
aadd(aDbf, { "odd       ","X",  4,  2 } )

/* dbcreate(<yourDbf>,aDbf) */
/*================================================= End Of HARBOUR.DBF */

