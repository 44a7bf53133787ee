sleep(1000000000); 'woke';
