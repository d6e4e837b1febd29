// Turns a program of programs.js into the record layout of each set.
// WQ-5 has one detune (DCO 2); WQ-3 detunes each DCO (`detune1`, `detune`).
'use strict';

const typeCode = { rise: 0, width: 1, fall: 2 };

function clamp8(v) {
  if (!Number.isInteger(v) || v < 0 || v > 255) throw new Error(`value ${v} is not 0..255`);
  return v;
}

function switchesByte(p) {
  return (p.footage & 3) | (p.glideOn ? 4 : 0) | (p.keyTrack ? 8 : 0) | ((p.lfoWave & 3) << 4);
}

function destByte(p) {
  const d = p.lfoDest, w = p.wheels;
  return (d.pitch ? 1 : 0) | (d.shape ? 2 : 0) | (d.filter ? 4 : 0) | (d.amp ? 8 : 0)
    | (w.bendPitch ? 16 : 0) | (w.bendFilter ? 32 : 0) | (w.modLfo ? 64 : 0) | (w.modFilter ? 128 : 0);
}

function wq5Record(p) {
  const r = new Array(24).fill(0);
  r[0] = clamp8(p.glide); r[1] = clamp8(p.detune); r[2] = clamp8(p.lfoDepth); r[3] = clamp8(p.lfoRate);
  r[4] = switchesByte(p);
  r[5] = typeCode[p.dco1.type] << 6;
  r[6] = destByte(p);
  r[7] = typeCode[p.dco2.type] << 6;
  r[9] = clamp8(p.dco1.amount); r[10] = clamp8(p.dco2.amount);
  r[11] = clamp8(p.ampAttack); r[12] = clamp8(p.ampDecay); r[13] = clamp8(p.ampRelease);
  r[14] = clamp8(p.ampPeak); r[15] = clamp8(p.ampSustain);
  r[16] = clamp8(p.noise);
  r[17] = clamp8(p.filterAttack); r[18] = clamp8(p.filterDecay); r[19] = clamp8(p.filterRelease);
  r[20] = clamp8(p.filterPeak); r[21] = clamp8(p.cutoff); r[22] = clamp8(p.filterReleaseLevel);
  r[23] = clamp8(p.resonance);
  return r;
}

// WQ-3 amounts per DCO: { rise, width, fall }. Rise and fall amounts are slope
// times (0 instant, 255 half a period), width 0 narrowest .. 255 square.
function shape3(dco) {
  if (dco.shape3) return dco.shape3;
  const a = dco.amount;
  if (dco.type === 'width') return { rise: 0, width: a, fall: 0 };
  if (dco.type === 'fall') return { rise: a, width: 255, fall: 255 };
  return { rise: 255, width: 255, fall: a };
}

function wq3Record(p) {
  const r = new Array(32).fill(0);
  r[0] = clamp8(p.glide); r[2] = clamp8(p.lfoDepth); r[3] = clamp8(p.lfoRate);
  r[4] = clamp8(p.detune1); r[5] = clamp8(p.detune);
  r[6] = clamp8(p.ampAttack); r[7] = clamp8(p.ampDecay);
  r[9] = clamp8(p.ampPeak); r[10] = clamp8(p.ampSustain); r[11] = clamp8(p.ampRelease);
  r[12] = clamp8(p.noise); r[13] = clamp8(p.filterPeak); r[14] = clamp8(p.cutoff);
  r[15] = clamp8(p.filterReleaseLevel); r[16] = clamp8(p.resonance);
  r[17] = clamp8(p.filterAttack); r[18] = clamp8(p.filterDecay); r[19] = clamp8(p.filterRelease);
  const s1 = shape3(p.dco1), s2 = shape3(p.dco2);
  // Stored inverted: the byte is the SHAPE pot's value.
  r[20] = 255 - clamp8(s1.width); r[30] = 255 - clamp8(s1.fall); r[31] = 255 - clamp8(s1.rise);
  r[27] = 255 - clamp8(s2.width); r[28] = 255 - clamp8(s2.rise); r[29] = 255 - clamp8(s2.fall);
  r[21] = switchesByte(p); r[22] = destByte(p);
  return r;
}

module.exports = { wq5Record, wq3Record };
