// Not a script: the parser stops at the second line.
var x = ;
