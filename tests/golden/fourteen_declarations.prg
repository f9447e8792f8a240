/* declare variables */
priv cFirstname, cLastname, cStreet, cCity, cState, cZipcode, cPhone  
priv cFax, dBirthdate, lMember, nBalance, nCredit, mNotes, mComments 


/* initialize variables */
