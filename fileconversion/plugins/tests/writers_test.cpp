// Writers: filled in below.
