var a = []; while (true) a.push({ n: a.length });
