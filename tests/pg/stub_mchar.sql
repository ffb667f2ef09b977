-- Stand-ins for the mchar extension's types, on PostgreSQL's own varchar/bpchar I/O, so
-- that the platform's DDL loads unchanged on a stock server. Unlike the real types they
-- compare case-sensitively and send UTF-8 in binary; readers cast to text anyway.
SET client_min_messages = warning;
CREATE TYPE public.mvarchar;
CREATE FUNCTION public.mvarchar_in(cstring, oid, integer) RETURNS public.mvarchar
  LANGUAGE internal IMMUTABLE STRICT AS 'varcharin';
CREATE FUNCTION public.mvarchar_out(public.mvarchar) RETURNS cstring
  LANGUAGE internal IMMUTABLE STRICT AS 'varcharout';
CREATE FUNCTION public.mvarchar_recv(internal, oid, integer) RETURNS public.mvarchar
  LANGUAGE internal STABLE STRICT AS 'varcharrecv';
CREATE FUNCTION public.mvarchar_send(public.mvarchar) RETURNS bytea
  LANGUAGE internal STABLE STRICT AS 'varcharsend';
CREATE TYPE public.mvarchar (
  INPUT = public.mvarchar_in, OUTPUT = public.mvarchar_out,
  RECEIVE = public.mvarchar_recv, SEND = public.mvarchar_send,
  TYPMOD_IN = varchartypmodin, TYPMOD_OUT = varchartypmodout,
  INTERNALLENGTH = VARIABLE, STORAGE = extended, CATEGORY = 'S', COLLATABLE = true);
CREATE FUNCTION public.mvarchar(public.mvarchar, integer, boolean) RETURNS public.mvarchar
  LANGUAGE internal IMMUTABLE STRICT AS 'varchar';
CREATE CAST (public.mvarchar AS public.mvarchar)
  WITH FUNCTION public.mvarchar(public.mvarchar, integer, boolean) AS IMPLICIT;
CREATE CAST (public.mvarchar AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS public.mvarchar) WITHOUT FUNCTION AS ASSIGNMENT;

CREATE TYPE public.mchar;
CREATE FUNCTION public.mchar_in(cstring, oid, integer) RETURNS public.mchar
  LANGUAGE internal IMMUTABLE STRICT AS 'bpcharin';
CREATE FUNCTION public.mchar_out(public.mchar) RETURNS cstring
  LANGUAGE internal IMMUTABLE STRICT AS 'bpcharout';
CREATE FUNCTION public.mchar_recv(internal, oid, integer) RETURNS public.mchar
  LANGUAGE internal STABLE STRICT AS 'bpcharrecv';
CREATE FUNCTION public.mchar_send(public.mchar) RETURNS bytea
  LANGUAGE internal STABLE STRICT AS 'bpcharsend';
CREATE TYPE public.mchar (
  INPUT = public.mchar_in, OUTPUT = public.mchar_out,
  RECEIVE = public.mchar_recv, SEND = public.mchar_send,
  TYPMOD_IN = bpchartypmodin, TYPMOD_OUT = bpchartypmodout,
  INTERNALLENGTH = VARIABLE, STORAGE = extended, CATEGORY = 'S', COLLATABLE = true);
CREATE FUNCTION public.mchar(public.mchar, integer, boolean) RETURNS public.mchar
  LANGUAGE internal IMMUTABLE STRICT AS 'bpchar';
CREATE CAST (public.mchar AS public.mchar)
  WITH FUNCTION public.mchar(public.mchar, integer, boolean) AS IMPLICIT;
CREATE CAST (public.mchar AS text) WITHOUT FUNCTION AS IMPLICIT;
CREATE CAST (text AS public.mchar) WITHOUT FUNCTION AS ASSIGNMENT;
