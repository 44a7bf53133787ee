// The completion value of a script is what zntjs prints for it.
var greeting = 'hello';
greeting + ' ' + (1 + 1);
