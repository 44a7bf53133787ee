var a = []; for (var i = 0; i < 500000; i++) a.push(i * 7919 % 1000003); a.sort();
