// Link handling beyond the codecs lands here.
