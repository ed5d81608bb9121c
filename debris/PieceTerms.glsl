
// What the vertex stage hands the fragment stage, the same for every pixel of
// a piece.
flat PIECE_IO int piece;
flat PIECE_IO vec4 V;  // centre, squared reach, depth
flat PIECE_IO vec4 A;  // height, size at birth, life, phase
flat PIECE_IO vec4 B;  // size, blur length, end blend, flutter offset
flat PIECE_IO vec4 T;  // cos and sin of the angle, of the tilt
flat PIECE_IO vec4 D;  // direction of travel, speed, a puff's growth squared
flat PIECE_IO vec4 K;  // shutter shrink, cover factors, tint
flat PIECE_IO vec4 S;  // the shape's own terms
flat PIECE_IO vec4 L;  // the lit shapes' diffuse, back, highlight, floor nearness
