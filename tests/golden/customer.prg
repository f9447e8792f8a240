/* FILENAME: C:\DATA\CUSTOMER.DBF */

/* declare variables */
priv cName, nBalance, dJoined, lActive, mNotes 

/* initialize variables */
cName       := spac(20)
nBalance    := 0
dJoined     := ctod("")
lActive     := .f.
/* mNotes      := spac(4096) <memo field> */

/* fill variables with field data */
cName       := customer->name
nBalance    := customer->balance
dJoined     := customer->joined
lActive     := customer->active
/* mNotes      <memo field> */

/* put variables into fields */
customer->name       := cName
customer->balance    := nBalance
customer->joined     := dJoined
customer->active     := lActive
/* mNotes      <memo field> */
dbcommit()

/* create structure array */
aDbf  := {}

aadd(aDbf, { "name      ","C", 20,  0 } )
aadd(aDbf, { "balance   ","N", 10,  2 } )
aadd(aDbf, { "joined    ","D",  8,  0 } )
aadd(aDbf, { "active    ","L",  1,  0 } )
aadd(aDbf, { "notes     ","M", 10,  0 } )

/* dbcreate(<yourDbf>,aDbf) */
/*================================================= End Of C:\DATA\CUSTOMER.DBF */

